/*
 * Checks the panel's texts against tables of inputs and exact strings, so a change in rounding,
 * separators or spacing shows up here. The number tables cover values that are not finite,
 * negative values and the points where the form changes. The reset table measures from a fixed now
 * of 1000 and then tries both ends of int64. The bucket labels depend on the process's time zone,
 * so that test sets TZ first and builds its start times with local() afterwards.
 */
#include "core/links/usage/usage_format.h"

#include "scoped_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

namespace mirvane::core {
namespace {

TEST(UsageFormat, NumberTexts) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // Values that are not finite give 0%, as negative ones do, while 250 is held at 100%. Rounding
  // to one decimal comes before the last step to 100%: 99.94 gives 99.9% and 99.95 gives 100%.
  struct PercentCase {
    double x;
    const char* want;
  } percents[] = {{nan, "0%"},   {-5, "0%"},      {0, "0%"},      {inf, "0%"},      {0.05, "<0.1%"},
                  {0.1, "0.1%"}, {12.34, "12.3%"}, {99.94, "99.9%"}, {99.95, "100%"}, {250, "100%"}};
  for (const auto& c : percents) EXPECT_EQ(usage_format_percent(c.x), c.want) << c.x;

  // Below one cent the text has three decimals, so 0.0042 gives $0.004, and 0.0005 is too small
  // even for that. From one cent on there are two.
  struct CostCase {
    double x;
    const char* want;
  } costs[] = {{nan, "$0.00"},       {-3, "$0.00"},         {0, "$0.00"},         {0.0005, "<$0.01"},
               {0.001, "$0.001"},    {0.0042, "$0.004"},    {0.01, "$0.01"},      {12.5, "$12.50"},
               {999.999, "$1000.00"}, {1234.5, "$1,234.50"}, {1999.999, "$2,000.00"},
               {1234567.891, "$1,234,567.89"}};
  for (const auto& c : costs) EXPECT_EQ(usage_format_cost(c.x), c.want) << c.x;

  // The token unit follows the count before rounding. 9999 is 9.999K, which two decimals turn into
  // 10.00 and the trimming into 10K; 999999 stays in K for the same reason.
  struct IntCase {
    uint64_t n;
    const char* grouped;
    const char* tokens;
  } ints[] = {{0, "0", "0"},
              {999, "999", "999"},
              {1000, "1,000", "1K"},
              {1500, "1,500", "1.5K"},
              {9999, "9,999", "10K"},
              {12345, "12,345", "12.3K"},
              {120000, "120,000", "120K"},
              {999999, "999,999", "1000K"},
              {1000000, "1,000,000", "1M"},
              {1000000000, "1,000,000,000", "1B"},
              {2500000000, "2,500,000,000", "2.5B"},
              {18446744073709551615ull, "18,446,744,073,709,551,615", "18446744074B"}};
  for (const auto& c : ints) {
    EXPECT_EQ(usage_group_thousands(c.n), c.grouped) << c.n;
    EXPECT_EQ(usage_format_tokens(c.n), c.tokens) << c.n;
  }
}

TEST(UsageFormat, ResetText) {
  // Up to 60 seconds ahead still reads as now, and 61 is the first to give 1m. A part that is zero
  // is left out: 86459 is one day and 59 seconds, so just 1d.
  struct Case {
    std::optional<int64_t> at;
    const char* want;
  } cases[] = {{std::nullopt, ""},      {1000 - 5, "resets now"}, {1000 + 60, "resets now"},
               {1000 + 61, "1m"},       {1000 + 3600, "1h"},      {1000 + 3660, "1h 1m"},
               {1000 + 86459, "1d"},    {1000 + 90000, "1d 1h"}};
  for (const auto& c : cases) EXPECT_EQ(usage_reset_text(c.at, 1000), c.want);
  // Times far apart saturate instead of wrapping round.
  constexpr int64_t kHi = std::numeric_limits<int64_t>::max(), kLo = std::numeric_limits<int64_t>::min();
  // The true distance is about twice what int64 holds, so it stops at 9223372036854775807 seconds:
  // 106751991167300 days, 15 hours, 30 minutes and 7 seconds. With days in the text the minutes
  // are dropped.
  EXPECT_EQ(usage_reset_text(kHi, kLo), "106751991167300d 15h");
  EXPECT_EQ(usage_reset_text(kLo, kHi), "resets now");
}

// Unix seconds of a local wall-clock time in the current zone.
int64_t local(int y, int mo, int d, int h) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0.
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  // With -1 mktime works out itself whether summer time holds at that hour; a fixed 0 or 1 could
  // move the result by an hour.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TEST(UsageFormat, BucketLabelsInTheLocalZone) {
  mirvane::testing::ScopedEnv env;
  env.set("TZ", "Europe/Berlin");
  // Must come before the table, whose initialisers already call local() and need Berlin's rules.
  tzset();
  // Ranges 1 and 3 both give daily labels, and range 0 gives hourly ones. Midnight and noon are
  // there because both are written as 12 and not as 0.
  struct Case {
    uint8_t range;
    int64_t start;
    const char* label;
    const char* short_label;
  } cases[] = {
      {1, local(2026, 12, 6, 0), "Dec 6, 2026", "Dec 6"},
      {3, local(2026, 3, 29, 0), "Mar 29, 2026", "Mar 29"},
      {0, local(2026, 12, 6, 0), "Dec 6, 12:00 AM", "12 AM"},
      {0, local(2026, 12, 6, 12), "Dec 6, 12:00 PM", "12 PM"},
      {0, local(2026, 12, 6, 13), "Dec 6, 1:00 PM", "1 PM"},
      // 2026-03-29 01:00 UTC is 03:00 in Berlin, the first hour after the change.
      {0, 1774746000, "Mar 29, 3:00 AM", "3 AM"},
  };
  for (const auto& c : cases) {
    auto got = usage_bucket_labels(c.range, c.start);
    EXPECT_EQ(got.label, c.label);
    EXPECT_EQ(got.short_label, c.short_label);
  }
  env.set("TZ", std::nullopt);
  // The C library keeps the zone rules it has loaded, so they are loaded again once TZ has
  // changed; otherwise later tests in this process could still run on Berlin time.
  tzset();
}

}  // namespace
}  // namespace mirvane::core
