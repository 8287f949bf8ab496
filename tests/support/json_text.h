// Test support: JSON text as a record value and back, for cases written
// as JSON.
#pragma once

#include "base/codec/parse.h"
#include "base/codec/writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

}  // namespace mirvane::testing
