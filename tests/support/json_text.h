// Test support: JSON text as a record value and back, for cases written
// as JSON.
#pragma once

#include "base/codec/parse.h"
#include "base/codec/writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::testing {

// `text` read as JSON; null, and a failure of the test, when it is none.
inline base::codec::Value json(std::string_view text) {
  auto v = base::codec::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : base::codec::Value();
}

// `v` as compact JSON, its keys in their order.
inline std::string text_of(const base::codec::Value& v) {
  base::codec::TextWriter w;
  w.value(v);
  return w.take();
}

// The member `key` of `v`; null when `v` is no object or has no such member.
inline base::codec::Value json_at(const base::codec::Value& v, std::string_view key) {
  const base::codec::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m ? *m : base::codec::Value();
}

// Element `i` of the array `v`; null when `v` is no array or is shorter.
inline base::codec::Value json_at(const base::codec::Value& v, size_t i) {
  return v.is_array() && i < v.as_array().size() ? v.as_array()[i] : base::codec::Value();
}

// Whether `v` is an object with a member `key`.
inline bool json_has(const base::codec::Value& v, std::string_view key) {
  return v.is_object() && v.find(key) != nullptr;
}

// The string member `key` of `v`, or `fallback` when it is missing or no
// string.
inline std::string json_string_or(const base::codec::Value& v, std::string_view key,
                                  std::string fallback) {
  const base::codec::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m && m->is_string() ? m->as_string() : fallback;
}

// An integer value as a signed number (0, and a failure of the test, when
// `v` is none).
inline int64_t json_int(const base::codec::Value& v) {
  if (v.is_u64()) return static_cast<int64_t>(v.as_u64());
  if (v.is_i64()) return v.as_i64();
  ADD_FAILURE() << "not an integer: " << text_of(v);
  return 0;
}

// Any number as a double (0, and a failure of the test, when `v` is none).
inline double json_number(const base::codec::Value& v) {
  if (v.is_f64()) return v.as_f64();
  if (v.is_u64()) return static_cast<double>(v.as_u64());
  if (v.is_i64()) return static_cast<double>(v.as_i64());
  ADD_FAILURE() << "not a number: " << text_of(v);
  return 0;
}

// The strings of an array value, in order (a failure of the test for any
// element that is no string).
inline std::vector<std::string> json_strings(const base::codec::Value& v) {
  std::vector<std::string> out;
  if (!v.is_array()) {
    ADD_FAILURE() << "not an array: " << text_of(v);
    return out;
  }
  for (const auto& e : v.as_array()) {
    if (e.is_string()) out.push_back(e.as_string());
    else ADD_FAILURE() << "not a string: " << text_of(e);
  }
  return out;
}


}  // namespace mirvane::testing
