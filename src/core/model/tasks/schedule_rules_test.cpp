/*
 * Checks the schedule rules from the outside, through schedule_next_run and schedule_parse_in. The
 * first three tests hand a schedule and a starting instant to schedule_next_run and compare the
 * returned Unix seconds; the last sends typed text through schedule_parse_in and compares either
 * the normalised schedule or the exact error message. Calendar expectations are written as
 * readable dates and turned into seconds by the GNU date program, so a mistake in the project's
 * own zone arithmetic can't hide in the expected values. Running these tests therefore needs a
 * date command that understands -d and knows the named zones.
 */
#include "core/model/tasks/schedule_rules.h"

#include "core/model/tasks/cron.h"
#include "platform/process.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

// GNU date's reading of a date text (with an offset, or local to `zone`).
int64_t gnu(const std::string& zone, const std::string& text) {
  platform::ProcessSetup setup;
  setup.argv = {"date", "-d", text, "+%s"};
  // The zone is set in the child's environment, so a text without an offset is read in that zone
  // while the test process keeps its own TZ.
  setup.env["TZ"] = zone;
  setup.env["LC_ALL"] = "C";
  auto r = platform::run_capture(setup, {}, std::chrono::seconds(60));
  EXPECT_TRUE(r.ok() && r.value().status.code == 0) << text;
  // The result is tested before value() is used, and 0 is returned after the failure above is
  // recorded. Going on to stoll with empty output would throw instead of reporting the text that
  // failed.
  if (!r.ok() || r.value().status.code != 0) return 0;
  // stoll stops at the newline that date prints after the number.
  return std::stoll(r.value().out);
}

// Table test of cron matching, where each row gives a starting time and the one run expected after
// it. For example, 5/20 in the minute field means 5, 25 and 45, so with hours 8-9 the last run of
// a day is 09:45; starting from 09:50 the answer is 08:05 on the next day, and from 31 December it
// crosses into January.
TEST(ScheduleRules, CronNextRunsInTheSchedulesZone) {
  struct Case {
    const char* zone;
    const char* expr;
    const char* after;     // local to the zone
    const char* expected;  // with its offset, or empty for none
  };
  const Case cases[] = {
      // Weekdays at nine: after a Friday 10:00 comes Monday.
      {"Asia/Shanghai", "0 9 * * 1-5", "2026-12-04 10:00", "2026-12-07 09:00 +0800"},
      {"Asia/Shanghai", "0 9 * * MON-fri", "2026-12-04 08:59:59", "2026-12-04 09:00 +0800"},
      // Strictly after: at the very minute, the next one.
      {"UTC", "*/15 * * * *", "2026-12-04 10:15", "2026-12-04 10:30 +0000"},
      {"UTC", "@daily", "2026-12-04 10:15", "2026-12-05 00:00 +0000"},
      {"UTC", "@HOURLY", "2026-12-04 10:15", "2026-12-04 11:00 +0000"},
      {"UTC", "@weekly", "2026-12-04 10:15", "2026-12-06 00:00 +0000"},
      {"UTC", "@yearly", "2026-12-04 10:15", "2027-01-01 00:00 +0000"},
      {"UTC", "0 0 29 2 *", "2026-03-01 00:00", "2028-02-29 00:00 +0000"},
      // Day of month or day of week when both are restricted.
      {"UTC", "0 12 13 * 5", "2026-02-01 00:00", "2026-02-06 12:00 +0000"},
      {"UTC", "0 12 13 * 5", "2026-02-06 12:00", "2026-02-13 12:00 +0000"},
      {"UTC", "0 12 * * 7", "2026-12-04 00:00", "2026-12-06 12:00 +0000"},
      {"UTC", "5/20 8-9 * JAN,dec *", "2026-12-04 09:50", "2026-12-05 08:05 +0000"},
      {"UTC", "5/20 8-9 * JAN,dec *", "2026-12-31 09:50", "2027-01-01 08:05 +0000"},
      // A daily time that the clock skips runs when the gap ends; one that
      // it repeats runs at its first instant only.
      {"Europe/Berlin", "30 2 * * *", "2026-03-28 03:00", "2026-03-29 03:00 +0200"},
      {"Europe/Berlin", "30 2 * * *", "2026-10-25 00:00", "2026-10-25 02:30 +0200"},
      {"Europe/Berlin", "30 2 * * *", "2026-10-25 02:30 +0200", "2026-10-26 02:30 +0100"},
      {"Australia/Lord_Howe", "15 2 * * *", "2026-10-03 12:00", "2026-10-04 02:30 +1100"},
      {"Pacific/Chatham", "0 3 * * *", "2026-09-26 12:00", "2026-09-27 03:45 +1345"},
      // An empty zone means UTC.
      {"", "0 9 * * *", "2026-12-04 10:00", "2026-12-05 09:00 +0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " | " + c.expr + " | " + c.after);
    // Only the reference side gets UTC spelled out. The schedule below keeps the row's empty zone,
    // which is what the last row is there to test.
    const std::string zone = *c.zone ? c.zone : "UTC";
    Schedule s{ScheduleKind::Cron, c.expr, c.zone};
    // The starting text may carry its own offset, as in the Berlin row at 02:30 +0200. Without it
    // the repeated half hour would name two instants, and the row could not say that the first has
    // already passed.
    auto next = schedule_next_run(s, gnu(zone, c.after));
    // A missing result has to end the test here, because the next line dereferences it.
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, gnu(zone, c.expected));
  }
}

// Schedules that can't produce a run must give none rather than a guessed time. The rows cover a
// wrong number of fields, values just outside a field's range, a zero step, a reversed range, an
// unknown @ word, an unknown zone, and texts that fit a different form than the one their kind
// needs.
TEST(ScheduleRules, MalformedSchedulesHaveNoNextRun) {
  const Schedule cases[] = {
      {ScheduleKind::Cron, "0 9 * *", ""},
      {ScheduleKind::Cron, "0 0 9 * * *", ""},  // a seconds field
      {ScheduleKind::Cron, "60 * * * *", ""},
      {ScheduleKind::Cron, "* 24 * * *", ""},
      {ScheduleKind::Cron, "* * 0 * *", ""},
      {ScheduleKind::Cron, "* * * 13 *", ""},
      {ScheduleKind::Cron, "* * * * 8", ""},
      {ScheduleKind::Cron, "*/0 * * * *", ""},
      {ScheduleKind::Cron, "5-1 * * * *", ""},
      {ScheduleKind::Cron, "@sometimes", ""},
      {ScheduleKind::Cron, "0 0 31 2 *", ""},  // never matches
      {ScheduleKind::Cron, "0 9 * * *", "Not/AZone"},
      {ScheduleKind::At, "2026-12-03 09:00", ""},
      {ScheduleKind::At, "2020-01-01T00:00:00+00:00", ""},
      {ScheduleKind::Every, "1 h", ""},
  };
  // 1780000000 is 2026-05-28 20:26:40 UTC. The At row for December 2026 therefore lies in the
  // future and fails only because it has no offset, while the 2020 row is well formed and fails
  // because it is past.
  for (const auto& s : cases) EXPECT_EQ(schedule_next_run(s, 1780000000), std::nullopt) << s.expr;
}

// An interval is added to the given instant, and a fixed moment is returned only while it still
// lies ahead.
TEST(ScheduleRules, IntervalsAndMomentsCountFromAfter) {
  const int64_t after = 1780000000;
  EXPECT_EQ(schedule_next_run({ScheduleKind::Every, "1h", ""}, after), after + 3600);
  // Stored intervals under five minutes are raised to 300 seconds, not refused: both 1m and 0s
  // give after + 300. Typed input is stricter, as the parsing test below shows with the same 1m.
  EXPECT_EQ(schedule_next_run({ScheduleKind::Every, "1m", ""}, after), after + 300);
  EXPECT_EQ(schedule_next_run({ScheduleKind::Every, "0s", ""}, after), after + 300);
  const Schedule at{ScheduleKind::At, "2026-12-03T09:00:00+08:00", ""};
  const int64_t moment = gnu("UTC", "2026-12-03 09:00 +0800");
  // These two lines pin the boundary. One second before the moment it is still due; at the moment
  // itself it no longer is, so a one-time task can't be scheduled again from its own run time.
  EXPECT_EQ(schedule_next_run(at, moment - 1), moment);
  EXPECT_EQ(schedule_next_run(at, moment), std::nullopt);
}

// Typed text is trimmed, checked against its kind and rewritten to the stored form. Cron results
// carry a zone, while the accepted interval and one-time rows leave it empty, since a local time
// such as 2026-12-03 09:00 in Asia/Shanghai is stored with its offset, as
// 2026-12-03T09:00:00+08:00.
TEST(ScheduleRules, TypedSchedulesAreCheckedAndNormalised) {
  // A fixed present keeps the rows independent of the day the tests run. The last row names
  // exactly this instant and is refused, so the future begins strictly after it.
  const int64_t now = gnu("UTC", "2026-12-01 00:00 +0000");
  struct Case {
    ScheduleKind kind;
    const char* expr;
    // No value and a blank text both fall back to local_zone for cron rows; other text is trimmed
    // and must name a known zone.
    std::optional<std::string_view> zone;
    const char* local_zone;
    std::string expected_expr;  // empty: an error with `error`
    std::string expected_zone;
    const char* error;
  };
  const Case cases[] = {
      {ScheduleKind::Every, " 5m ", {}, "UTC", "5m", "", ""},
      {ScheduleKind::Every, "1h30m", {}, "UTC", "1h30m", "", ""},
      {ScheduleKind::Every, "1m", {}, "UTC", "", "", "minimum interval is 5m (300s)"},
      {ScheduleKind::Every, "1h 30m", {}, "UTC", "", "",
       "invalid interval (use a duration like 5m, 30m, 2h, 1h30m)"},
      {ScheduleKind::Every, "   ", {}, "UTC", "", "", "schedule expression is required"},
      {ScheduleKind::Cron, "0 9 * * 1-5", {}, "Asia/Shanghai", "0 9 * * 1-5", "Asia/Shanghai", ""},
      {ScheduleKind::Cron, "0 9 * * *", std::string_view("  "), "Europe/Berlin", "0 9 * * *",
       "Europe/Berlin", ""},
      {ScheduleKind::Cron, "0 9 * * *", std::string_view(" Pacific/Chatham "), "UTC", "0 9 * * *",
       "Pacific/Chatham", ""},
      {ScheduleKind::Cron, "0 9 * *", {}, "UTC", "", "", "That is not a cron expression like 0 9 * * 1-5."},
      {ScheduleKind::Cron, "0 9 * * *", std::string_view("Mars/Base"), "UTC", "", "",
       "The task's time zone is not known on this device."},
      {ScheduleKind::At, "2026-12-03T09:00:00+08:00", {}, "UTC", "2026-12-03T09:00:00+08:00", "", ""},
      {ScheduleKind::At, "2026-12-03 09:00", {}, "Asia/Shanghai", "2026-12-03T09:00:00+08:00", "", ""},
      {ScheduleKind::At, "2026-12-03 09:00", {}, "UTC", "2026-12-03T09:00:00+00:00", "", ""},
      {ScheduleKind::At, "2026-12-03T09:00:30", {}, "Pacific/Chatham", "2026-12-03T09:00:30+13:45",
       "", ""},
      {ScheduleKind::At, "2027-03-28 02:30", {}, "Europe/Berlin", "", "",
       "invalid time (use RFC 3339 like 2026-12-03T09:00:00+08:00 or local YYYY-MM-DD HH:MM)"},
      {ScheduleKind::At, "2027-10-31 02:30", {}, "Europe/Berlin", "2027-10-31T02:30:00+02:00", "", ""},
      {ScheduleKind::At, "tomorrow", {}, "UTC", "", "",
       "invalid time (use RFC 3339 like 2026-12-03T09:00:00+08:00 or local YYYY-MM-DD HH:MM)"},
      {ScheduleKind::At, "2026-12-01 00:00", {}, "UTC", "", "", "one-time schedule must be in the future"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    auto r = schedule_parse_in(c.kind, c.expr, c.zone, now, c.local_zone);
    // An empty expected expression selects the error branch, so a row that should succeed must
    // fill it in.
    if (c.expected_expr.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.error);
    } else {
      ASSERT_TRUE(r.ok()) << r.error().full();
      EXPECT_EQ(r.value().kind, c.kind);
      EXPECT_EQ(r.value().expr, c.expected_expr);
      EXPECT_EQ(r.value().timezone, c.expected_zone);
    }
  }
}

}  // namespace
}  // namespace mirvane::core
