/*
 * Feeds a table of texts to parse_duration and compares the exact nanosecond count, or expects an
 * error where the case has none. The cases cover signs, fractions, the spellings of microseconds,
 * both ends of the 64-bit range and malformed texts.
 */
#include "jovix/internal/config/duration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jovix::config {
namespace {

using std::chrono::nanoseconds;

TEST(ParseDuration, Forms) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> nanos;  // nullopt: an error
  };
  const std::int64_t s = 1000000000;
  // In the case with every unit, 1h1m1s is 3661 seconds and 1ms1us1ns adds 1,001,001 ns. The
  // 2562047h cases sit on the edge: one nanosecond past INT64_MAX is accepted only with a minus
  // sign.
  const std::vector<Case> cases = {
      {"24h", 24 * 3600 * s},
      {"90m", 90 * 60 * s},
      {"1h30m", 5400 * s},
      {"1.5s", 1500000000},
      {".5s", 500000000},
      {"5.s", 5 * s},
      {"+2ms", 2000000},
      {"-3s", -3 * s},
      {"10us", 10000},
      {"10\xC2\xB5s", 10000},
      {"10\xCE\xBCs", 10000},
      {"7ns", 7},
      {"1h1m1s1ms1us1ns", 3661 * s + 1001001},
      {"0", 0},
      {"-0", 0},
      {"0s", 0},
      {"2562047h47m16.854775807s", INT64_MAX},
      {"-2562047h47m16.854775808s", INT64_MIN},
      {"2562047h47m16.854775808s", std::nullopt},
      {"9999999999999999999h", std::nullopt},
      {"24", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {".s", std::nullopt},
      {"1d", std::nullopt},
      {"1 h", std::nullopt},
      {" 1h", std::nullopt},
      {"1H", std::nullopt},
      {"h", std::nullopt},
      {"1h-1m", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_duration(c.text);
    if (c.nanos) {
      // Fatal, because the next line reads the value.
      ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().full();
      EXPECT_EQ(got->count(), *c.nanos) << c.text;
    } else {
      // The message is built only when the expectation fails, that is, when there is a value to
      // print.
      EXPECT_FALSE(got.ok()) << c.text << " gave " << got->count();
    }
  }
}

}  // namespace
}  // namespace jovix::config
