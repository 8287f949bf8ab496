// Test helpers for record tables: (input, expected record or exact error).
// Included by tests only.
#pragma once

#include "base/codec/codec.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::base::codec::testing {

// The three input forms a record reader meets.
enum class From {
  text,      // JSON text: repeated keys seen, " at line L column C"
  parsed,    // a parsed value: repeated keys merged, "fewer elements in array"
  buffered,  // buffered content: repeated keys seen, "N elements in sequence"
};

template <class T>
Result<T> read_as(From from, std::string_view input) {
  switch (from) {
    case From::text:
      return from_json<T>(input);
    case From::parsed: {
      auto v = parse(input, Keys::merge_repeated);
      if (!v) return std::move(v).error();
      return from_value<T>(std::move(v).value());
    }
    case From::buffered: {
      auto v = parse(input, Keys::keep_repeated);
      if (!v) return std::move(v).error();
      return from_buffered<T>(std::move(v).value());
    }
  }
  return Error("unknown input form");
}

template <class T>
struct Case {
  std::string input;
  std::optional<T> want;   // the record, or
  std::string error = {};  // the exact error text
};

template <class T, class Cases>
void check_table(From from, const Cases& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto got = read_as<T>(from, c.input);
    if (c.want) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_TRUE(*got == *c.want);
    } else {
      ASSERT_FALSE(got.ok()) << "read although it should fail with: " << c.error;
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

// Writes `rec` as compact text, reads it back from text and writes it
// again: the record and both texts must be equal. Returns the text.
template <class T>
std::string round_trip(const T& rec) {
  auto text = to_json(rec);
  EXPECT_TRUE(text.ok()) << text.error().message();
  if (!text) return {};
  auto back = from_json<T>(*text);
  EXPECT_TRUE(back.ok()) << *text << ": " << back.error().message();
  if (!back) return *text;
  EXPECT_TRUE(*back == rec) << *text;
  auto again = to_json(*back);
  EXPECT_EQ(again.value(), *text);
  // The Value tree form carries the same keys in the same order.
  auto tree = to_value(rec);
  EXPECT_EQ(to_json(tree.value()).value(), *text);
  return *text;
}

}  // namespace mirvane::base::codec::testing
