// Test support for record readers: one row of a table of JSON inputs and
// what they read as, the record or the exact error text.
#pragma once

#include "base/codec/codec.h"

#include <gtest/gtest.h>

#include <variant>

namespace mirvane::testing {

// Parses `json` and reads it with R::from_json_value; expects the record
// `want` holds, or the failure with exactly its text.
template <class R>
void expect_read(const char* json, const std::variant<R, const char*>& want) {
  SCOPED_TRACE(json);
  auto v = base::codec::parse_value(json);
  ASSERT_TRUE(v.ok()) << v.error().message();
  auto got = R::from_json_value(std::move(*v));
  if (auto* rec = std::get_if<R>(&want)) {
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, *rec);
  } else {
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), std::get<const char*>(want));
  }
}

}  // namespace mirvane::testing
