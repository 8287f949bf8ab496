/*
 * Runs each text through both parsers and checks that they agree: the same value, or none beside
 * an error that quotes the text unchanged.
 */
#include "device_cli/thread_id_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {
namespace {

TEST(ThreadIdText, DecimalWithOnePlusAndLeadingZeros) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> id;
  };
  // 2^64 - 1 is the last value accepted; one more must be refused, not wrap around to 0. "-0" is
  // refused for its sign, though its value would fit.
  const std::vector<Case> cases = {
      {"7", 7},
      {"+7", 7},
      {"007", 7},
      {"+0", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"9007199254740993", 9007199254740993ull},  // past 2^53: every digit kept
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++7", std::nullopt},
      {"-7", std::nullopt},
      {"-0", std::nullopt},
      {" 7", std::nullopt},
      {"7 ", std::nullopt},
      {"7a", std::nullopt},
      {"1_000", std::nullopt},
      {"0x10", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thread_id_from_text(c.text), c.id) << c.text;
    auto parsed = parse_thread_id(c.text);
    // Tests whether an id is expected, not its value: "+0" gives the valid id 0 and takes this
    // branch.
    if (c.id) {
      ASSERT_TRUE(parsed.ok()) << c.text;
      EXPECT_EQ(*parsed, *c.id);
    } else {
      ASSERT_FALSE(parsed.ok()) << c.text;
      EXPECT_EQ(parsed.error().full(), c.text + " is not a thread id (see `mirvane threads`)");
    }
  }
}

}  // namespace
}  // namespace mirvane::core
