// Test helper for the thread records' tables. Included by tests only.
#pragma once

#include "base/codec/testing.h"

#include <string>
#include <vector>

namespace mirvane::core::testing {

// A parsed-value input and what reading it gives: the compact text the
// record is written back as, or the exact error text.
struct RecordCase {
  std::string in;
  std::string out;
};

// Reads `in` as a parsed value; on success writes the record back (checking
// that it reads and writes again unchanged) and returns the text, else the
// error text.
template <class T>
std::string read_and_write(const std::string& in) {
  auto r = base::codec::testing::read_as<T>(base::codec::testing::From::parsed, in);
  if (!r.ok()) return r.error().message();
  return base::codec::testing::round_trip(*r);
}

template <class T>
void check_records(const std::vector<RecordCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(read_and_write<T>(c.in), c.out) << c.in;
}

}  // namespace mirvane::core::testing
