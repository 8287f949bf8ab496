// Back-off of failing members and the choice of the acting lead.
#include "core/model/bots/member_failures.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

// `now` stays fixed through the five failures, so the delays come from the stored count and not
// from elapsed time.
TEST(MemberFailures, BackOffGrowsAndIsCleared) {
  MemberFailures failures;
  const uint64_t now = 1000;
  std::vector<uint64_t> delays;
  for (int i = 0; i < 5; ++i) {
    // The first pass finds no entry and hands over null as the previous record; the later ones
    // hand over the stored record, whose count makes the delay grow.
    auto it = failures.find("bot_a");
    failures["bot_a"] = member_failure_after(it == failures.end() ? nullptr : &it->second, "boom", now);
    delays.push_back(failures["bot_a"].until - now);
  }
  EXPECT_EQ(delays, (std::vector<uint64_t>{60, 120, 240, 300, 300}));
  EXPECT_EQ(failures["bot_a"].count, 5u);
  // The fifth failure set `until` to 1300, and that bound is exclusive: 1299 is still in back-off,
  // 1300 is not.
  EXPECT_TRUE(in_back_off(failures, "bot_a", now + 299));
  EXPECT_FALSE(in_back_off(failures, "bot_a", now + 300));
  bot_failures_clear(failures, "bot_a");
  EXPECT_FALSE(in_back_off(failures, "bot_a", now));
  // Indexing gives an empty record if clearing removed the entry, so the count starts again from 0
  // either way.
  const MemberFailure again = member_failure_after(&failures["bot_a"], "boom", now);
  EXPECT_EQ(again.until - now, 60u);
  EXPECT_EQ(again.count, 1u);
}

TEST(MemberFailures, Reasons) {
  const std::string long_line(200, 'x');
  // Only a wholly empty error gets the word "error"; one that begins with a line break keeps its
  // empty first line as the reason.
  for (const auto& [error, reason] : std::vector<std::pair<std::string, std::string>>{
           {"", "error"},
           {"first line\r\nsecond", "first line"},
           {"\nafter a break", ""},
           {long_line, std::string(160, 'x')},
       })
    EXPECT_EQ(member_failure_after(nullptr, error, 0).reason, reason) << error;
}

TEST(MemberFailures, ActingLead) {
  const std::vector<std::string> bots = {"L", "A", "B"};
  MemberFailures failures;
  const uint64_t now = 100;
  EXPECT_EQ(choose_acting_lead(bots, "L", failures, now, {}, false), "L");
  EXPECT_EQ(choose_acting_lead(bots, std::nullopt, failures, now, {}, false), "L");
  EXPECT_EQ(choose_acting_lead(bots, "B", failures, now, {}, false), "B");
  failures["L"] = member_failure_after(nullptr, "down", now);
  EXPECT_EQ(choose_acting_lead(bots, "L", failures, now, {}, false), "A");
  // L is in back-off until 160 and A is excluded, which leaves B.
  EXPECT_EQ(choose_acting_lead(bots, "L", failures, now, {"A"}, false), "B");
  failures["A"] = member_failure_after(nullptr, "down", now);
  failures["B"] = member_failure_after(nullptr, "down", now);
  // Everyone in back-off: the user's message still gets the lead; a
  // failover gets nobody.
  EXPECT_EQ(choose_acting_lead(bots, "L", failures, now, {}, true), "L");
  EXPECT_EQ(choose_acting_lead(bots, "L", failures, now, {}, false), std::nullopt);
  // Even `fallback` needs a member to fall back on.
  EXPECT_EQ(choose_acting_lead({}, std::nullopt, failures, now, {}, true), std::nullopt);
  // Once the back-off has passed the lead is back.
  EXPECT_EQ(choose_acting_lead(bots, "L", failures, now + 60, {}, false), "L");
}

}  // namespace
}  // namespace mirvane::core
