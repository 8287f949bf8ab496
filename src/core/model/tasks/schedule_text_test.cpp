/*
 * Tests the text helpers for schedules, and the ids and defaults that new tasks receive. The pure
 * parsers are driven by tables of input and expected value. Conversions from local time are
 * compared with the GNU date program, run in the same zone, around clock changes where the
 * arithmetic is hardest. The machine-zone test changes TZ in the test process itself, so it
 * depends on the zone being looked up again on each call. The last tests create tasks and look at
 * the order of their ids and the fields derived from schedule and target.
 */
#include "core/model/tasks/schedule_text.h"

#include "core/model/tasks/scheduled_task_new.h"
#include "platform/process.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <regex>

namespace mirvane::core {
namespace {

// The rows around 18446744073709551615 mark the largest 64-bit value: it is accepted alone, one
// more second in a second group overflows the sum, and one more in the digits overflows the
// number. Units are lower case, may come in any order and may repeat, so 30m30m is 3600.
TEST(ScheduleText, Durations) {
  struct Case {
    const char* text;
    std::optional<uint64_t> seconds;
  };
  const Case cases[] = {
      {"5m", 300},
      {"  2h\t", 7200},
      {"90m", 5400},
      {"1h30m", 5400},
      {"30m1h", 5400},
      {"30m30m", 3600},
      {"0s", 0},
      {"18446744073709551615s", UINT64_MAX},
      {"18446744073709551615s1s", std::nullopt},
      {"18446744073709551616s", std::nullopt},
      {"5124095576030432h", std::nullopt},  // the product overflows
      {"1h 30m", std::nullopt},
      {"1H", std::nullopt},
      {"10", std::nullopt},
      {"m", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"1d", std::nullopt},
      {"-5m", std::nullopt},
      {"1.5h", std::nullopt},
      {"5mm", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(schedule_parse_duration(c.text), c.seconds) << c.text;
}

// Leading zeros and a plus sign are allowed, but exactly two characters must follow the colon. The
// rows 24:00 and 23:60 sit just past the last valid hour and minute.
TEST(ScheduleText, TimesOfDay) {
  using HM = std::pair<unsigned, unsigned>;
  struct Case {
    const char* text;
    std::optional<HM> hm;
  };
  const Case cases[] = {
      {"9:30", HM{9, 30}},   {"09:30", HM{9, 30}}, {" 23:59 ", HM{23, 59}}, {"0009:05", HM{9, 5}},
      {"+9:+5", HM{9, 5}},   {"0:00", HM{0, 0}},   {"9:3", std::nullopt},   {"24:00", std::nullopt},
      {"23:60", std::nullopt}, {"-1:30", std::nullopt}, {":30", std::nullopt}, {"930", std::nullopt},
      {"9:300", std::nullopt}, {"9:3a", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_time_of_day(c.text), c.hm) << c.text;
}

TEST(ScheduleText, IntervalsForTheEditor) {
  using U = IntervalUnit;
  struct Case {
    uint64_t seconds, count;
    U unit;
  };
  // Covers the lower bound, where 0 and 30 seconds still show as 1 minute, the rounding down of 90
  // seconds to 1 minute, and values just past a larger unit that must drop to a smaller one to
  // stay exact.
  const Case cases[] = {{0, 1, U::Minutes},      {30, 1, U::Minutes},    {90, 1, U::Minutes},
                        {5400, 90, U::Minutes},  {3600, 1, U::Hours},    {90000, 25, U::Hours},
                        {86400, 1, U::Days},     {172800, 2, U::Days},   {86460, 1441, U::Minutes}};
  for (const auto& c : cases) {
    auto [count, unit] = interval_to_count_and_unit(c.seconds);
    EXPECT_EQ(count, c.count) << c.seconds;
    EXPECT_EQ(unit, c.unit) << c.seconds;
  }
}

// What GNU date makes of the local date and time in `zone`: the Unix
// seconds, or none when it refuses the time.
std::optional<int64_t> gnu_date(const std::string& zone, const std::string& text) {
  platform::ProcessSetup setup;
  setup.argv = {"date", "-d", text, "+%s"};
  setup.env["TZ"] = zone;
  setup.env["LC_ALL"] = "C";
  auto r = platform::run_capture(setup, {}, std::chrono::seconds(60));
  // Only a failure to run the program counts as a test failure. A non-zero exit is a normal answer
  // here, since it is how date refuses a local time that the clock skips, and the skipped rows
  // rely on getting none for it.
  if (!r.ok()) ADD_FAILURE() << r.error().full();
  if (!r.ok() || r.value().status.code != 0) return std::nullopt;
  return std::stoll(r.value().out);
}

// Each row states what the clock does at that local time, and that choice decides how the result
// is compared with GNU date.
TEST(ScheduleText, LocalTimesAgreeWithGnuDate) {
  // Around each zone's clock changes of 2026: an ordinary time, a time the
  // clock skips, and a time it repeats (whose earlier instant is taken:
  // GNU date is told the offset in force before the change).
  enum class Kind { Unique, Skipped, Repeated };
  struct Case {
    const char* zone;
    const char* date;
    const char* time;
    Kind kind;
    // The offset in force before the clock is set back selects the earlier of the two instants.
    const char* offset_before;  // for Repeated
  };
  const Case cases[] = {
      {"Europe/Berlin", "2026-12-01", "09:30", Kind::Unique, ""},
      {"Europe/Berlin", "2026-03-29", "01:59", Kind::Unique, ""},
      {"Europe/Berlin", "2026-03-29", "02:30", Kind::Skipped, ""},
      {"Europe/Berlin", "2026-03-29", "03:00", Kind::Unique, ""},
      {"Europe/Berlin", "2026-10-25", "02:30", Kind::Repeated, "+0200"},
      {"Europe/Berlin", "2026-10-25", "03:00", Kind::Unique, ""},
      // Lord Howe moves its clocks by half an hour.
      {"Australia/Lord_Howe", "2026-10-04", "02:15", Kind::Skipped, ""},
      {"Australia/Lord_Howe", "2026-10-04", "02:30", Kind::Unique, ""},
      {"Australia/Lord_Howe", "2026-04-05", "01:45", Kind::Repeated, "+1100"},
      {"Australia/Lord_Howe", "2026-04-05", "02:00", Kind::Unique, ""},
      // Chatham's changes fall at 02:45 local time.
      {"Pacific/Chatham", "2026-09-27", "03:00", Kind::Skipped, ""},
      {"Pacific/Chatham", "2026-09-27", "02:44", Kind::Unique, ""},
      {"Pacific/Chatham", "2026-04-05", "02:50", Kind::Repeated, "+1345"},
      {"Pacific/Chatham", "2026-07-01", "00:00", Kind::Unique, ""},
      {"UTC", "2028-02-29", "23:59", Kind::Unique, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.date + " " + c.time);
    const std::string local = std::string(c.date) + " " + c.time;
    auto ours = zoned_date_time_to_unix(c.zone, c.date, c.time);
    // Unique times must match exactly, and skipped times must be refused by both sides. Repeated
    // times are compared with the earlier instant: 02:30 in Berlin on 2026-10-25 is 00:30 UTC at
    // +0200 and 01:30 UTC at +0100, and the first is expected.
    switch (c.kind) {
      case Kind::Unique:
        ASSERT_TRUE(ours);
        EXPECT_EQ(ours, gnu_date(c.zone, local));
        break;
      case Kind::Skipped:
        EXPECT_EQ(ours, std::nullopt);
        EXPECT_EQ(gnu_date(c.zone, local), std::nullopt);
        break;
      case Kind::Repeated: {
        auto earlier = gnu_date(c.zone, local + " " + c.offset_before);
        ASSERT_TRUE(earlier);
        EXPECT_EQ(ours, earlier);
        // GNU date's own pick without an offset is one of the two instants.
        auto plain = gnu_date(c.zone, local);
        ASSERT_TRUE(plain);
        // Without an offset date may pick either instant, so only an upper bound can be checked:
        // the earlier one is never later than its pick.
        EXPECT_LE(*ours, *plain);
        break;
      }
    }
  }
}

// The rows reach different checks: days that the month lacks, including 29 February in a common
// year, a month of 13, a single minute digit, and dates without the two dashes.
TEST(ScheduleText, BadDatesAndTimesGiveNothing) {
  for (auto [date, time] : {std::pair{"2026-02-30", "09:30"}, std::pair{"2025-02-29", "09:30"},
                            std::pair{"2026-13-01", "09:30"}, std::pair{"2026-12-01", "9:3"},
                            std::pair{"01.12.2026", "09:30"}, std::pair{"", "09:30"}})
    EXPECT_EQ(zoned_date_time_to_unix("Europe/Berlin", date, time), std::nullopt) << date << " " << time;
  // Date and time are valid here, so the unknown zone alone must make the conversion fail.
  EXPECT_EQ(zoned_date_time_to_unix("Nowhere/City", "2026-12-01", "09:30"), std::nullopt);
}

TEST(ScheduleText, MachineZoneComesFromTz) {
  for (const char* zone : {"Europe/Berlin", "Australia/Lord_Howe", "Pacific/Chatham"}) {
    testing::ScopedEnv env;
    // The variable is set for this process, and date gets the same zone by name in its own
    // environment, so both read the sample date alike.
    env.set("TZ", std::string(zone));
    EXPECT_EQ(local_timezone_or_utc(), zone);
    // The editor's sample date is read in that zone.
    EXPECT_EQ(local_date_time_to_unix("2026-12-01", "09:30"),
              gnu_date(zone, "2026-12-01 09:30"));
  }
  // A TZ that names no zone leaves the system's zone, as without TZ.
  testing::ScopedEnv env;
  // The baseline is taken with TZ removed, since a value inherited from the caller would otherwise
  // stand in for the system's zone. The name itself differs between machines, which is why it is
  // compared and not spelled out.
  env.set("TZ", std::nullopt);
  const std::string system = local_timezone_or_utc();
  env.set("TZ", std::string("Not/AZone"));
  EXPECT_EQ(local_timezone_or_utc(), system);
}

// Ids have a fixed width of 32 lower-case hex digits after the prefix, so plain string comparison
// orders them as numbers.
TEST(ScheduleText, TaskIdsIncreaseInCreationOrder) {
  std::string prev = new_task_id();
  EXPECT_TRUE(std::regex_match(prev, std::regex("task_[0-9a-f]{32}")));
  // Creating thousands in a tight loop makes many ids fall close together in time, where an order
  // based on a coarse clock alone would produce ties. ASSERT_LT is strict, so it rules out
  // duplicates as well.
  for (int i = 0; i < 5000; ++i) {
    std::string next = new_task_id();
    ASSERT_LT(prev, next);
    prev = next;
  }
}

// In these rows only the cron schedule skips missed runs, while the interval and one-time
// schedules make them up once. A fresh session is the default only for the bot target.
TEST(ScheduleText, NewTasksTakeTheirDefaultsFromScheduleAndTarget) {
  struct Case {
    ScheduleKind kind;
    const char* expr;
    Target::Kind target;
    Missed missed;
    bool fresh;
  };
  const Case cases[] = {
      {ScheduleKind::Cron, "0 9 * * *", Target::Kind::NewThread, Missed::Skip, false},
      {ScheduleKind::Every, "30m", Target::Kind::Bot, Missed::Once, true},
      {ScheduleKind::At, "2020-01-01T00:00:00+00:00", Target::Kind::Thread, Missed::Once, false},
      {ScheduleKind::Every, "1h", Target::Kind::Group, Missed::Once, false},
  };
  for (const auto& c : cases) {
    Schedule s{c.kind, c.expr, ""};
    // Both the thread number and the id are filled in, so one initialiser serves the four target
    // kinds.
    Target t{c.target, 7, "b"};
    auto task = scheduled_task_new("T", "P", s, t, RunContext{});
    EXPECT_EQ(task.missed, c.missed) << c.expr;
    EXPECT_EQ(task.fresh, c.fresh) << c.expr;
    EXPECT_TRUE(task.enabled);
    EXPECT_EQ(task.last_status, RunStatus::Never);
    EXPECT_EQ(task.run_count, 0u);
    EXPECT_FALSE(task.device);
    EXPECT_EQ(task.owner, Owner{});
    // A loose lower bound, in November 2023, shows that the creation time was taken from a clock
    // and not left at 0.
    EXPECT_GT(task.created_at, 1700000000);
  }
  // A one-time schedule in the past has no next run; an interval's comes
  // one interval after creation.
  auto past = scheduled_task_new("T", "P", {ScheduleKind::At, "2020-01-01T00:00:00+00:00", ""}, {}, {});
  EXPECT_FALSE(past.next_run_at);
  auto every = scheduled_task_new("T", "P", {ScheduleKind::Every, "1h", ""}, {}, {});
  ASSERT_TRUE(every.next_run_at);
  // The next run can't come sooner than one interval after creation. The limit below leaves five
  // seconds of slack, so the test does not demand an exact match between the two times.
  EXPECT_GE(*every.next_run_at, every.created_at + 3600);
  EXPECT_LE(*every.next_run_at, every.created_at + 3600 + 5);
}

}  // namespace
}  // namespace mirvane::core
