/*
 * Checks parsing and formatting against fixed instants, then feeds formatted text back to the
 * parser. The expected values are written out as Unix seconds, so an error shared by both
 * directions cannot hide in the round trip for those cases.
 */
#include "base/rfc3339.h"

#include <gtest/gtest.h>

namespace mirvane::base {
namespace {

TEST(Rfc3339, ParsesInstantsWithTheirOffsets) {
  struct Case {
    const char* text;
    std::optional<int64_t> unix;
  };
  // Four spellings give the same instant, 1796259600, through different offsets, separators and a
  // fraction. The refused rows each break one rule, such as a missing offset, an offset without a
  // colon or a trailing space.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-12-03T09:00:00+08:00", 1796259600},
      {"2026-12-03t01:00:00z", 1796259600},
      {"2026-12-03 01:00:00.999+00:00", 1796259600},
      {"2026-12-02T21:15:00-03:45", 1796259600},
      {"1969-12-31T23:59:59Z", -1},
      {"2028-02-29T00:00:00Z", 1835395200},
      {"2026-02-29T00:00:00Z", std::nullopt},
      {"2026-12-03T24:00:00Z", std::nullopt},
      {"2026-12-03T09:00:00", std::nullopt},
      {"2026-12-03T09:00Z", std::nullopt},
      {"2026-12-03T09:00:00+0800", std::nullopt},
      {"2026-12-03T09:00:00.Z", std::nullopt},
      {"2026-12-03T09:00:00Z ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339_parse(c.text), c.unix) << c.text;
}

TEST(Rfc3339, WritesSecondsAndANumericOffset) {
  EXPECT_EQ(rfc3339_format(1796259600, 8 * 3600), "2026-12-03T09:00:00+08:00");
  EXPECT_EQ(rfc3339_format(1796259600, 0), "2026-12-03T01:00:00+00:00");
  EXPECT_EQ(rfc3339_format(1796259600, -(3 * 3600 + 45 * 60)), "2026-12-02T21:15:00-03:45");
  EXPECT_EQ(rfc3339_format(-1, 0), "1969-12-31T23:59:59+00:00");
  EXPECT_EQ(rfc3339_format(253402300800, 0), std::nullopt);  // year 10000
  // The middle value falls on a leap day, 2000-02-29, and the last on 2100-01-01.
  for (int64_t t : {int64_t{0}, int64_t{951782400}, int64_t{4102444800}})
    EXPECT_EQ(rfc3339_parse(*rfc3339_format(t, 5 * 3600 + 30 * 60)), t);
}

}  // namespace
}  // namespace mirvane::base
