/*
 * Checks bucket bounds, costs, row order and filters of the usage summary. Each test first creates
 * an InZone, because both the local() helper and the code under test read the process's time zone.
 * The helpers build events and snapshots with only the fields a test cares about. Token counts are
 * chosen so that a misplaced or wrongly counted event changes a sum.
 */
#include "core/links/usage/usage_summary.h"

#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

namespace mirvane::core {
namespace {

// Runs the test body in a named zone.
class InZone {
 public:
  // Setting TZ alone is not enough: tzset() makes the C library take up the new zone, and
  // localtime_r is not required to do that itself.
  explicit InZone(const char* zone) {
    // Agent keys look up recorded copies of agents: none in a fresh home.
    env_.set("TZ", zone);
    tzset();
  }
  // The zone belongs to the whole process and would outlast this object, so it is set to UTC here.
  ~InZone() {
    env_.set("TZ", "UTC");
    tzset();
  }

 private:
  mirvane::testing::TempHome home_;
  mirvane::testing::ScopedEnv env_;
};

// Takes the month from 1. The -1 lets mktime work out whether daylight saving applies, so the
// result depends on the zone in force at the call.
int64_t local(int y, int mo, int d, int h, int mi = 0, int s = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The parameter order differs from the record's: `read` comes last here but is stored before the
// cache writes, which are always 0.
UsageEvent ev(int64_t ts, const char* agent, const char* model, uint64_t in, uint64_t out,
              const char* session = "s", uint64_t read = 0) {
  return {ts, agent, model, session, in, read, 0, out};
}

// Without a device the snapshot has no device id, which marks it as this device's own.
DeviceUsageSnapshot snap(std::vector<UsageEvent> events, std::optional<std::string> device = std::nullopt) {
  return {std::move(device), "Desk", std::move(events), {}, 0};
}

TEST(UsageSummary, DailyBucketsFollowLocalDatesAcrossDaylightSaving) {
  struct Case {
    const char* zone;
    // An index into `nows` below, not a time. The real value can only be computed once the case's
    // zone is in force.
    int64_t now;
    UsageRange range;
    std::vector<const char*> labels;
    std::vector<int64_t> lengths;  // hours per bucket
  } cases[] = {
      // Berlin springs forward on Mar 29 2026: a day of 23 hours.
      {"Europe/Berlin", 0, 1,
       {"Mar 27, 2026", "Mar 28, 2026", "Mar 29, 2026", "Mar 30, 2026", "Mar 31, 2026", "Apr 1, 2026",
        "Apr 2, 2026"},
       {24, 24, 23, 24, 24, 24, 24}},
      // Berlin falls back on Oct 25 2026: 25 hours.
      {"Europe/Berlin", 1, 1,
       {"Oct 22, 2026", "Oct 23, 2026", "Oct 24, 2026", "Oct 25, 2026", "Oct 26, 2026", "Oct 27, 2026",
        "Oct 28, 2026"},
       {24, 24, 24, 25, 24, 24, 24}},
      // São Paulo's clocks skipped midnight on Nov 4 2018: that day starts at 01:00.
      {"America/Sao_Paulo", 2, 1,
       {"Oct 31, 2018", "Nov 1, 2018", "Nov 2, 2018", "Nov 3, 2018", "Nov 4, 2018", "Nov 5, 2018",
        "Nov 6, 2018"},
       {24, 24, 24, 24, 23, 24, 24}},
      // ... and went back from midnight to 23:00 on Feb 16 2019: 25 hours.
      {"America/Sao_Paulo", 3, 1,
       {"Feb 14, 2019", "Feb 15, 2019", "Feb 16, 2019", "Feb 17, 2019", "Feb 18, 2019", "Feb 19, 2019",
        "Feb 20, 2019"},
       {24, 24, 25, 24, 24, 24, 24}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.zone);
    InZone zone(c.zone);
    const int64_t nows[] = {local(2026, 4, 2, 12), local(2026, 10, 28, 12), local(2018, 11, 6, 12),
                            local(2019, 2, 20, 12)};
    const int64_t now = nows[c.now];
    UsageWindow w = usage_window(c.range, now);
    ASSERT_EQ(w.starts.size(), c.labels.size());
    for (size_t i = 0; i < w.starts.size(); ++i) {
      // The last bucket has no following start, so the window's end closes it.
      int64_t next = i + 1 < w.starts.size() ? w.starts[i + 1] : w.end;
      EXPECT_EQ((next - w.starts[i]) / 3600, c.lengths[i]) << i;
    }
    // An event late on each day lands in that day's bucket.
    std::vector<UsageEvent> events;
    // Bucket i receives i + 1 tokens, 1 to 7 over the week, one second before it ends. On a day of
    // 23 or 25 hours, fixed 24-hour steps would put such an event into a neighbouring bucket.
    for (size_t i = 0; i < w.starts.size(); ++i) {
      int64_t next = i + 1 < w.starts.size() ? w.starts[i + 1] : w.end;
      events.push_back(ev(next - 1, "codex", "gpt-5", i + 1, 0));
    }
    // The window's end itself and the second before its start both lie outside. If either were
    // counted, its 1000 tokens would stand out in a bucket.
    events.push_back(ev(w.end, "codex", "gpt-5", 1000, 0));
    events.push_back(ev(w.starts[0] - 1, "codex", "gpt-5", 1000, 0));
    auto s = summarize_usage({snap(events)}, std::nullopt, {}, std::nullopt, c.range, now);
    ASSERT_EQ(s.buckets.size(), c.labels.size());
    for (size_t i = 0; i < s.buckets.size(); ++i) {
      EXPECT_EQ(s.buckets[i].label, c.labels[i]);
      EXPECT_EQ(s.buckets[i].tokens, i + 1);
    }
  }
}

TEST(UsageSummary, HourlyBuckets) {
  InZone zone("Europe/Berlin");
  // At 14:37 the window runs from 15:00 on Dec 5 to 15:00 on Dec 6.
  const int64_t now = local(2026, 12, 6, 14, 37);
  // The counts 1, 2, 4 and 8 make every sum name its events: the total of 3 means only the first
  // two were counted. The first is later than `now` but still belongs to the current hour, while
  // the last falls exactly on the excluded end.
  auto s = summarize_usage({snap({ev(local(2026, 12, 6, 14, 59, 59), "codex", "gpt-5", 1, 0),
                                  ev(local(2026, 12, 5, 15), "codex", "gpt-5", 2, 0),
                                  ev(local(2026, 12, 5, 14, 59, 59), "codex", "gpt-5", 4, 0),
                                  ev(local(2026, 12, 6, 15), "codex", "gpt-5", 8, 0)})},
                           std::nullopt, {}, std::nullopt, 0, now);
  ASSERT_EQ(s.buckets.size(), 24u);
  EXPECT_EQ(s.buckets.front().short_label, "3 PM");
  EXPECT_EQ(s.buckets.front().label, "Dec 5, 3:00 PM");
  EXPECT_EQ(s.buckets.front().tokens, 2u);
  EXPECT_EQ(s.buckets.back().short_label, "2 PM");
  EXPECT_EQ(s.buckets.back().tokens, 1u);
  EXPECT_EQ(s.total_tokens, 3u);
}

TEST(UsageSummary, CostsRowsSessionsAndFilters) {
  InZone zone("UTC");
  const int64_t now = 1'800'000'000;
  const uint64_t m = 1'000'000;
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  // "claude" and "Claude" share one agent key but use different models, so they form one agent row
  // and two model rows. The largest 64-bit count pushes the input and overall totals to their
  // limit.
  std::vector<DeviceUsageSnapshot> snaps = {
      snap({ev(now, "claude", "claude-sonnet-4-5", m, 0, "a", m), ev(now, "Claude", "unknown", 5, 5, "a"),
            ev(now, "codex", "gpt-5", 0, 0, "c", 0), ev(now, "gemini", "llama", max, 1, "g")}),
      snap({ev(now, "claude", "claude-sonnet-4-5", 0, 0, "a", 0)}, "phone"),
  };
  // Gives the codex event 10 output tokens. At 10 per million they cost 0.0001, which is enough to
  // rank codex above the unpriced gemini despite gemini's huge token count.
  snaps[0].events[2].output = 10;

  auto s = summarize_usage(snaps, std::nullopt, {}, std::nullopt, 1, now);
  EXPECT_DOUBLE_EQ(s.input_cost, 3.0);
  // A million cached tokens cost 0.3 where plain input would cost 3.0, hence the saving of 2.7.
  EXPECT_DOUBLE_EQ(s.cache_read_cost, 0.3);
  EXPECT_DOUBLE_EQ(s.cache_savings, 2.7);
  EXPECT_DOUBLE_EQ(s.output_cost, 10.0 / m * 10);
  EXPECT_EQ(s.total_tokens, max);
  EXPECT_EQ(s.input_tokens, max);
  EXPECT_EQ(s.sessions, 4u);  // claude/a here, claude/a on the phone, codex/c, gemini/g
  ASSERT_EQ(s.agents.size(), 3u);
  EXPECT_EQ(s.agents[0].agent, "claude");
  EXPECT_EQ(s.agents[1].agent, "codex");
  EXPECT_EQ(s.agents[2].agent, "gemini");  // unpriced: no cost, sorted by its tokens
  for (const auto& row : s.models)
    EXPECT_EQ(row.priced, row.model != "unknown" && row.model != "llama") << row.model;

  // The device filter: the empty id selects this device's snapshot only.
  EXPECT_EQ(summarize_usage(snaps, std::string(), {}, std::nullopt, 1, now).sessions, 3u);
  EXPECT_EQ(summarize_usage(snaps, std::string("phone"), {}, std::nullopt, 1, now).sessions, 1u);

  // Listed agents without usage get empty rows, after the others, by key.
  auto listed = summarize_usage(snaps, std::nullopt, {"zari", "codex", "antigravity", "Codex"}, std::nullopt, 1, now);
  ASSERT_EQ(listed.agents.size(), 3u);
  EXPECT_EQ(listed.agents[0].agent, "codex");
  EXPECT_EQ(listed.agents[1].agent, "antigravity");
  EXPECT_EQ(listed.agents[2].agent, "zari");
  EXPECT_EQ(listed.agents[1].tokens_by_bucket.size(), 7u);

  // The filter matches whatever its letter case, and it also holds back the empty row that zari
  // would otherwise get.
  auto one = summarize_usage(snaps, std::nullopt, {"zari", "claude"}, std::string("CLAUDE"), 1, now);
  ASSERT_EQ(one.agents.size(), 1u);
  EXPECT_EQ(one.agents[0].agent, "claude");
  // These 5 tokens come from the event recorded as "Claude", so they show that both spellings
  // landed in one row.
  EXPECT_EQ(one.agents[0].output_tokens, 5u);
}

}  // namespace
}  // namespace mirvane::core
