/*
 * Checks the fold in three steps: the groups and sums themselves, then the summaries drawn from
 * folded and whole events in several time zones, then the reply that folds a history only when it
 * is too large to send whole.
 */
#include "core/links/usage/usage_fold.h"

#include "core/links/usage/usage_snapshot.h"
#include "core/links/usage/usage_summary.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <limits>

namespace mirvane::core {
namespace {

// The other counts are fixed at 1, 2 and 3, so a sum shows how many events went in: 3, 6, 9 means
// three.
UsageEvent ev(int64_t t, const char *agent, const char *model,
              const char *session, uint64_t out) {
  return {t, agent, model, session, 1, 2, 3, out};
}

TEST(UsageFold, SumsPerAgentModelSessionAndQuarterHour) {
  const int64_t q =
      1'800'000'000 - 1'800'000'000 % kUsageFoldSlot; // a quarter hour's start
  // The last event comes latest in the list but is the earliest in time, so its q + 2 becomes the
  // group's time and puts it first. Its output count is already the maximum, so adding 5 and 7
  // must saturate.
  auto folded = fold_usage_events({
      ev(q + 10, "claude", "opus", "s1", 5),
      ev(q + 899, "claude", "opus", "s1", 7),  // same quarter hour
      ev(q + 900, "claude", "opus", "s1", 11), // the next one
      ev(q + 5, "claude", "opus", "s2", 13),   // another session
      ev(q + 6, "claude", "sonnet", "s1", 17), // another model
      ev(q + 7, "codex", "opus", "s1", 19),    // another agent
      ev(q + 2, "claude", "opus", "s1", std::numeric_limits<uint64_t>::max()),
  });
  std::vector<UsageEvent> want = {
      {q + 2, "claude", "opus", "s1", 3, 6, 9,
       std::numeric_limits<uint64_t>::max()},
      {q + 5, "claude", "opus", "s2", 1, 2, 3, 13},
      {q + 6, "claude", "sonnet", "s1", 1, 2, 3, 17},
      {q + 7, "codex", "opus", "s1", 1, 2, 3, 19},
      {q + 900, "claude", "opus", "s1", 1, 2, 3, 11},
  };
  EXPECT_EQ(folded, want);
}

TEST(UsageFold, TheFiguresOfASummaryStayInEveryZone) {
  // Replies every 2 minutes over three days, in two sessions and two models.
  std::vector<UsageEvent> events;
  const int64_t now = 1'800'000'000;
  // Session and model change only on whole hours, so each quarter hour holds one group: 2,160
  // replies fold into 288 records.
  for (int64_t t = now - 3 * 86400; t < now; t += 120)
    events.push_back(ev(t, "claude",
                        (t / 7200) % 3 ? "claude-opus-4-1" : "claude-sonnet-4-5",
                        (t / 3600) % 2 ? "a" : "b", 40));
  DeviceUsageSnapshot whole;
  whole.events = events;
  DeviceUsageSnapshot folded;
  folded.events = fold_usage_events(events);
  ASSERT_LT(folded.events.size(), events.size() / 2);
  {
    // Lives in a block of its own so that TZ is restored before the last tzset() reads it.
    testing::ScopedEnv env;
    // Besides UTC, zones whose offsets are not whole hours, so their days and hours begin inside a
    // UTC hour but still on a quarter hour.
    for (const char *zone :
         {"UTC", "Asia/Kathmandu", "America/St_Johns", "Australia/Eucla"}) {
      SCOPED_TRACE(zone);
      env.set("TZ", std::string(zone));
      ::tzset();
      for (UsageRange range : {UsageRange{0}, UsageRange{1}, UsageRange{2}}) {
        const UsageSummary a = summarize_usage({whole}, std::nullopt, {},
                                               std::nullopt, range, now);
        const UsageSummary b = summarize_usage({folded}, std::nullopt, {},
                                               std::nullopt, range, now);
        EXPECT_EQ(a.total_tokens, b.total_tokens);
        EXPECT_EQ(a.sessions, b.sessions);
        ASSERT_EQ(a.agents.size(), b.agents.size());
        for (size_t i = 0; i < a.agents.size(); ++i)
          EXPECT_EQ(a.agents[i].tokens_by_bucket, b.agents[i].tokens_by_bucket);
        EXPECT_NEAR(a.output_cost, b.output_cost, 1e-9 * a.output_cost);  // summed in another order
      }
    }
  }
  ::tzset(); // the zone the test began with
}

TEST(UsageSnapshotReply, AHistoryPastTheLimitComesFolded) {
  DeviceUsageSnapshot snap;
  snap.device_name = "here";
  for (int64_t t = 0; t < 4000; ++t)
    snap.events.push_back(ev(1'800'000'000 + t, "claude", "opus", "s1", 1));
  // Whole within the limit; folded past it; refused when even that is too
  // large.
  auto whole = usage_snapshot_reply(snap, size_t{64} << 20);
  ASSERT_TRUE(whole.ok()) << whole.error().full();
  EXPECT_EQ(whole->find("events")->as_array().size(), 4000u);
  // Too small for 4,000 events but enough for the folded ones.
  auto folded = usage_snapshot_reply(snap, 100000);
  ASSERT_TRUE(folded.ok()) << folded.error().full();
  // 3,600 seconds fill four slots and the other 400 start a fifth.
  EXPECT_EQ(folded->find("events")->as_array().size(), 5u);  // 4,000 seconds from a quarter hour
  auto refused = usage_snapshot_reply(snap, 100);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "the usage snapshot is too large to send");
}

} // namespace
} // namespace mirvane::core
