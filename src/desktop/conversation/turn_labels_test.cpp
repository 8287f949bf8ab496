/*
 * Pins down the exact wording of the duration, idle and cache miss texts and the rows of the usage
 * card. The label tests run through tables of values on both sides of each limit. The usage test
 * fills in figures step by step and compares the whole card each time, so a missing, extra or
 * misplaced row fails it.
 */
#include "desktop/conversation/turn_labels.h"

#include "desktop/conversation/turn_usage.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

TEST(TurnLabelsTest, WorkedRoundsToWholeSeconds) {
  // The pairs 499/500, 59499/59500 and 3599499/3599500 straddle the rounding points. For the
  // largest value the sum is held at the limit: 18446744073709551 seconds leave 1551 after whole
  // hours, which is 25 minutes.
  const std::pair<std::optional<uint64_t>, const char*> cases[] = {
      {std::nullopt, "Worked"},
      {0, "Worked for 1s"},
      {499, "Worked for 1s"},
      {500, "Worked for 1s"},
      {1499, "Worked for 1s"},
      {1500, "Worked for 2s"},
      {59499, "Worked for 59s"},
      {59500, "Worked for 1m 0s"},
      {3599499, "Worked for 59m 59s"},
      {3599500, "Worked for 1h 0m"},
      {7260000, "Worked for 2h 1m"},
      {UINT64_MAX, "Worked for 5124095576030h 25m"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(worked_label(ms), text) << ms.value_or(0);
}

TEST(TurnLabelsTest, IdleAndCacheMissTexts) {
  const std::pair<uint64_t, const char*> idle[] = {{0, "0s idle"},     {59, "59s idle"},
                                                   {60, "1m idle"},    {3599, "59m idle"},
                                                   {3600, "1h 0m idle"}, {90061, "25h 1m idle"}};
  for (const auto& [secs, text] : idle) EXPECT_EQ(idle_label(secs), text);
  using R = core::CacheMissReason;
  // The braces give resent tokens, reason and idle seconds, in that order.
  EXPECT_EQ(cache_miss_text({1500, R::cache_missed, 0}),
            "This turn missed the cache: 1.5k tokens were sent again in full.");
  EXPECT_EQ(cache_miss_text({42000, R::cache_expired, 7200}),
            "The cache had expired when this turn started (2h 0m idle after the last one): 42k "
            "tokens were sent again in full.");
  EXPECT_EQ(cache_miss_text({900, R::cache_missed_after_idle, 300}),
            "This turn missed the cache (5m idle after the last one): 900 tokens were sent again "
            "in full.");
  EXPECT_EQ(cache_miss_text({900, R::agent_changed, 0}),
            "The agent or model changed, so the cache was not used: 900 tokens were sent again in "
            "full.");
}

// Flattens a card into pairs, with two spaces marking a sub row, so one comparison covers order,
// nesting and text. `rule_above` is not carried over and needs its own checks.
std::vector<std::pair<std::string, std::string>> rows_of(const UsageCard& card) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const UsageRow& r : card.rows) out.emplace_back((r.sub ? "  " : "") + r.label, r.value);
  return out;
}

TEST(TurnUsageTest, RowsFollowTheFigures) {
  using Rows = std::vector<std::pair<std::string, std::string>>;
  zorbel::TurnUsage u;
  // Input and Output appear even when no figure is set.
  EXPECT_EQ(rows_of(turn_usage_card(u, std::nullopt)), (Rows{{"Input", "0"}, {"Output", "0"}}));

  u.cache_read = 500;
  // Input is the sum of its parts, here the cache read alone, which makes its share 100%. The
  // unset uncached figure gets no row.
  EXPECT_EQ(rows_of(turn_usage_card(u, std::nullopt)),
            (Rows{{"Input", "500"}, {"  Cache read", "500 (100%)"}, {"Output", "0"}}));

  u.input = 1;
  u.cache_read = 2;
  u.cache_write = 0;
  u.requests = 123456;
  const UsageCard card = turn_usage_card(u, std::nullopt);
  // 1 + 2 + 0 = 3, and 2 of 3 rounds to 67%. A cache write of zero gets no row.
  EXPECT_EQ(rows_of(card), (Rows{{"Input", "3"},
                                 {"  Uncached", "1"},
                                 {"  Cache read", "2 (67%)"},
                                 {"Output", "0"},
                                 {"Requests", "123456"}}));
  // The rule stands above Requests, the first row after the token counts.
  EXPECT_TRUE(card.rows[4].rule_above);
  EXPECT_FALSE(card.rows[3].rule_above);

  zorbel::TurnUsage ctx;
  ctx.context = 45600;
  ctx.cache_write = 1240;
  const UsageCard with_miss =
      turn_usage_card(ctx, core::ContextDrop{1240, core::CacheMissReason::cache_missed, 0});
  EXPECT_EQ(rows_of(with_miss), (Rows{{"Input", "1.2k"},
                                      {"  Cache write", "1.2k"},
                                      {"Output", "0"},
                                      {"Current context", "46k"}}));
  // In plain text a rule becomes a blank line and a sub row is indented by four spaces; the cache
  // miss sentence closes the text.
  EXPECT_EQ(usage_card_text(with_miss),
            "Input  1.2k\n    Cache write  1.2k\nOutput  0\n\nCurrent context  46k\n\n"
            "This turn missed the cache: 1.2k tokens were sent again in full.");
}

}  // namespace
}  // namespace mirvane::desktop
