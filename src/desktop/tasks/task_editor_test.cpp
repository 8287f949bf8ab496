/*
 * Checks the task editor's model and the summary and menu texts beside it, without creating a
 * widget. A test opens a task into form parts, changes some of them as the form's controls would,
 * and compares what the build returns, or the error it leaves in the editor, with literal values.
 * The larger tests walk tables whose rows name inputs and results by position. Results depend on
 * two settings outside the editor, the TZ variable and the interface language, so tests that need
 * Berlin hold that zone and the language test returns to English. Time is passed in as a fixed
 * instant, never read from the clock.
 */
#include "desktop/tasks/task_editor.h"

#include "base/rfc3339.h"
#include "core/model/i18n/i18n.h"
#include "core/model/tasks/zone_time.h"
#include "desktop/tasks/task_destinations.h"
#include "desktop/tasks/task_editor_view.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

// 2026-12-20 12:00 UTC.
constexpr int64_t kNow = 1797768000;

// Makes this computer's zone Europe/Berlin while a test runs. It has to be the test's first local,
// because opening and building both work out wall-clock times and zone names from the computer's
// zone. Without it, expected values such as the +01:00 offset would depend on the machine.
struct Berlin {
  testing::ScopedEnv env;
  Berlin() { env.set("TZ", std::string("Europe/Berlin")); }
};

// The zone stays empty unless given, which is also what saved interval and one-time schedules are
// expected to carry.
core::Schedule schedule(core::ScheduleKind kind, std::string expr, std::string zone = "") {
  core::Schedule s;
  s.kind = kind;
  s.expr = std::move(expr);
  s.timezone = std::move(zone);
  return s;
}

// Fills in just enough to pass the prompt check, so a test can build without touching the texts.
// The id, title and prompt are fixed values that later expectations compare with.
core::ScheduledTask task_with(core::Schedule s) {
  core::ScheduledTask t;
  t.id = "task_1";
  t.title = "Nightly";
  t.prompt = "Check the build";
  t.schedule = std::move(s);
  return t;
}

// An editor that would save successfully as it stands, opened as a new task from a 09:00 cron
// schedule in Berlin. Tests then overwrite only the parts they are about.
TaskEditor fresh_editor() {
  return task_editor_inputs(task_with(schedule(core::ScheduleKind::Cron, "0 9 * * *", "Europe/Berlin")), true, {},
                            kNow);
}

// Unix seconds of a Berlin wall-clock time, with the date written as year-month-day. The
// conversion's result is dereferenced without a check, so the caller must pass a time that exists
// in that zone.
int64_t berlin(const char* date, unsigned h, unsigned m) {
  core::LocalDateTime t;
  std::sscanf(date, "%lld-%u-%u", reinterpret_cast<long long*>(&t.year), &t.month, &t.day);
  t.hour = h;
  t.minute = m;
  return *core::zone_local_to_unix("Europe/Berlin", t);
}

// Where and how a task runs, in the editor's words: the agent's label and
// model, the device, the project, the checkout; never the access level.
TEST(TaskRunContext, TheSummaryNamesAgentDeviceProjectAndCheckout) {
  // With nothing set, the device and project still get a text each, while the agent, worktree and
  // branch parts drop out with their separators.
  core::RunContext none;
  EXPECT_EQ(run_context_summary(none), "This device \u00b7 No project");
  core::RunContext full;
  full.agent = "claude";
  full.model = "opus";
  full.access = core::AccessLevel::full;
  full.machine = "dev_1";
  full.machine_name = "laptop";
  full.project = "/work/api-server";
  full.worktree = true;
  full.start_branch = "main";
  EXPECT_EQ(run_context_summary(full),
            "Claude Code \u00b7 opus \u00b7 laptop \u00b7 api-server \u00b7 New worktree \u00b7 main");
  // Without a name the device falls back to its id, dev_1. The agent stays without its model, and
  // the checkout parts disappear rather than leave empty separators.
  full.machine_name.reset();
  full.model.reset();
  full.worktree = false;
  full.start_branch.reset();
  EXPECT_EQ(run_context_summary(full), "Claude Code \u00b7 dev_1 \u00b7 api-server");
}

// The first row breaks two rules, a blank prompt and an interval of 0, and must report the prompt,
// which fixes the order of the checks. For one-time tasks the noon UTC instant is 13:00 in Berlin,
// so 13:00 on 2026-12-20 is exactly now and is refused: the time must lie strictly later.
TEST(TaskEditorSave, ChecksInOrderWithTheirTexts) {
  Berlin tz;
  struct Case {
    TaskKind kind;
    // Raw texts as typed. A row fills only the texts its kind reads and leaves the others empty,
    // which also shows that a kind does not check inputs belonging to another kind.
    std::string prompt, time, every, date, cron;
    uint8_t unit;
    // Form days count from Monday as 0, cron days from Sunday as 0, so form day 4 is saved as 5
    // and form day 6 as 0. Picking order and duplicates vanish: 5, 6, 6 becomes 0,6. No days and
    // all seven both become a star.
    std::vector<uint32_t> days;
    // The error, or the schedule saved.
    std::optional<std::string> error;
    // The zone is expected only for cron schedules. An interval needs none, and a one-time
    // schedule carries its offset inside the expression, +01:00 in January and +02:00 in July.
    std::string expr, zone;
  };
  using K = TaskKind;
  // Intervals are saved in hours when they come out whole, so 3 days is 72h while 90 minutes stays
  // 90m. The largest 64-bit count in days would overflow when turned into seconds; it is held at
  // 18446744073709551615 seconds, which divides by 60 to 307445734561825860 whole minutes. One
  // more than that count no longer parses. A count of 0 is reported as not being a whole number,
  // before the 5-minute minimum that rejects 4 is looked at.
  const std::vector<Case> cases = {
      {K::Interval, " \n \n", "", "0", "", "", 0, {}, "Write what the agent should do.", "", ""},
      {K::Interval, "p", "", "4", "", "", 0, {}, "The shortest interval is 5 minutes.", "", ""},
      {K::Interval, "p", "", "5", "", "", 0, {}, std::nullopt, "5m", ""},
      {K::Interval, "p", "", "+90", "", "", 0, {}, std::nullopt, "90m", ""},
      {K::Interval, "p", "", " 1 ", "", "", 1, {}, std::nullopt, "1h", ""},
      {K::Interval, "p", "", "3", "", "", 2, {}, std::nullopt, "72h", ""},
      {K::Interval, "p", "", "2", "", "", 2, {}, std::nullopt, "48h", ""},
      {K::Interval, "p", "", "18446744073709551615", "", "", 2, {}, std::nullopt, "307445734561825860m", ""},
      {K::Interval, "p", "", "18446744073709551616", "", "", 0, {}, "Enter how often as a whole number.", "", ""},
      {K::Interval, "p", "", "0", "", "", 0, {}, "Enter how often as a whole number.", "", ""},
      {K::Interval, "p", "", "-5", "", "", 0, {}, "Enter how often as a whole number.", "", ""},
      {K::Interval, "p", "", "5.5", "", "", 0, {}, "Enter how often as a whole number.", "", ""},
      {K::Interval, "p", "", "", "", "", 0, {}, "Enter how often as a whole number.", "", ""},
      {K::Interval, "p", "", "++5", "", "", 0, {}, "Enter how often as a whole number.", "", ""},
      {K::Once, "p", "09:30", "", "01/12/2027", "", 0, {}, "Enter a date like 2026-12-01 and a time like 09:30.", "", ""},
      {K::Once, "p", "25:00", "", "2027-01-12", "", 0, {}, "Enter a date like 2026-12-01 and a time like 09:30.", "", ""},
      {K::Once, "p", "13:00", "", "2026-12-20", "", 0, {}, "Pick a time that has not passed.", "", ""},
      {K::Once, "p", "09:30", "", "2027-01-12", "", 0, {}, std::nullopt, "2027-01-12T09:30:00+01:00", ""},
      {K::Once, "p", "9:30", "", " 2027-07-01 ", "", 0, {}, std::nullopt, "2027-07-01T09:30:00+02:00", ""},
      // Clocks forward: 02:30 does not exist. Clocks back: the earlier 02:30.
      {K::Once, "p", "02:30", "", "2027-03-28", "", 0, {}, "Enter a date like 2026-12-01 and a time like 09:30.", "", ""},
      {K::Once, "p", "02:30", "", "2027-10-31", "", 0, {}, std::nullopt, "2027-10-31T02:30:00+02:00", ""},
      {K::Cron, "p", "", "", "", "0 9 * * 1-5", 0, {}, std::nullopt, "0 9 * * 1-5", "Europe/Berlin"},
      {K::Cron, "p", "", "", "", "0 9 * *", 0, {}, "That is not a cron expression like 0 9 * * 1-5.", "", ""},
      {K::Cron, "p", "", "", "", "", 0, {}, "That is not a cron expression like 0 9 * * 1-5.", "", ""},
      {K::TimeOfDay, "p", "24:00", "", "", "", 0, {}, "Enter a time like 09:30.", "", ""},
      {K::TimeOfDay, "p", "9:5", "", "", "", 0, {}, "Enter a time like 09:30.", "", ""},
      {K::TimeOfDay, "p", "9:300", "", "", "", 0, {}, "Enter a time like 09:30.", "", ""},
      {K::TimeOfDay, "p", "09:30", "", "", "", 0, {4, 0, 1, 2, 3}, std::nullopt, "30 9 * * 1,2,3,4,5", "Europe/Berlin"},
      {K::TimeOfDay, "p", "9:30", "", "", "", 0, {}, std::nullopt, "30 9 * * *", "Europe/Berlin"},
      {K::TimeOfDay, "p", "07:05", "", "", "", 0, {6, 5, 4, 3, 2, 1, 0}, std::nullopt, "5 7 * * *", "Europe/Berlin"},
      // Cron numbers in ascending order: Sunday is 0.
      {K::TimeOfDay, "p", "23:59", "", "", "", 0, {6, 0}, std::nullopt, "59 23 * * 0,1", "Europe/Berlin"},
      {K::TimeOfDay, "p", "10:00", "", "", "", 0, {5, 6, 6}, std::nullopt, "0 10 * * 0,6", "Europe/Berlin"},
  };
  for (const Case& c : cases) {
    // A new editor for each row, so neither an error nor an input from the row before can reach
    // this one.
    TaskEditor e = fresh_editor();
    e.kind = c.kind;
    e.prompt_input = c.prompt;
    e.time_input = c.time;
    e.every_input = c.every;
    e.date_input = c.date;
    e.cron_input = c.cron;
    e.unit = c.unit;
    e.days = c.days;
    auto built = task_editor_build(e, kNow);
    // Names the failing row in the output by its kind and its filled inputs.
    const std::string label = std::string(task_kind_label(c.kind)) + " " + c.every + c.date + " " + c.time + c.cron;
    if (c.error) {
      EXPECT_FALSE(built) << label;
      EXPECT_EQ(e.error, c.error) << label;
    } else {
      // The assertion ends the test when no task was built, since the lines below dereference it;
      // the editor's error is printed to show why.
      ASSERT_TRUE(built) << label << ": " << e.error.value_or("");
      EXPECT_EQ(built->schedule.expr, c.expr) << label;
      EXPECT_EQ(built->schedule.timezone, c.zone) << label;
      EXPECT_FALSE(e.error) << label;
    }
  }
}

// On 2027-10-31 Berlin passes 02:30 twice, at 00:30 UTC in summer time and at 01:30 UTC in winter
// time. The expected value is reached by an unambiguous route: 00:30 local is 22:30 UTC the
// evening before, and two hours more give 00:30 UTC.
TEST(TaskEditorSave, TheFoldTakesTheEarlierInstant) {
  Berlin tz;
  TaskEditor e = fresh_editor();
  e.kind = TaskKind::Once;
  e.prompt_input = "p";
  e.date_input = "2027-10-31";
  e.time_input = "02:30";
  auto built = task_editor_build(e, kNow);
  ASSERT_TRUE(built);
  // 00:30 UTC: the first 02:30, still in summer time.
  EXPECT_EQ(base::rfc3339_parse(built->schedule.expr), berlin("2027-10-31", 0, 30) + 2 * 3600);
}

// A cron expression was written for its stored zone, so saving from Berlin must not move it. A
// time of day is saved in this computer's zone, even when the task came with another one.
TEST(TaskEditorSave, CronKeepsAStoredZoneButTimeOfDayTakesThisOne) {
  Berlin tz;
  TaskEditor e = task_editor_inputs(task_with(schedule(core::ScheduleKind::Cron, "0 9 * * 1-5", "Asia/Tokyo")),
                                    false, {}, kNow);
  EXPECT_EQ(task_editor_cron_zone(e), "Asia/Tokyo");
  auto built = task_editor_build(e, kNow);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->schedule.timezone, "Asia/Tokyo");

  // The build reads the stored zone from the editor's own copy of the task, so changing it there
  // is enough to make the cron check fail.
  e.task.schedule.timezone = "Mars/Olympus";
  EXPECT_FALSE(task_editor_build(e, kNow));
  EXPECT_EQ(e.error, "The task's time zone is not known on this device.");

  // The unknown zone is still in the task here. The build succeeds because the time-of-day kind
  // replaces that zone instead of checking it.
  e.kind = TaskKind::TimeOfDay;
  e.time_input = "08:00";
  built = task_editor_build(e, kNow);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->schedule.timezone, "Europe/Berlin");
}

// A typed name wins and loses its outer spaces. Otherwise the title is the prompt's first line,
// without the carriage return of a Windows line end or leading spaces, cut to 60 characters.
TEST(TaskEditorSave, TitleComesFromThePromptsFirstLine) {
  Berlin tz;
  // Repeats a string rather than a char, since é takes two bytes in UTF-8. Sixty of them are 120
  // bytes, so a cut made at 60 bytes would keep only 30 and fail the row.
  auto repeat = [](const char* s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    std::string name, prompt, title;
  };
  const std::vector<Case> cases = {
      {"", "Check the build\r\nand tell me", "Check the build"},
      {"", std::string(80, 'x'), std::string(60, 'x')},
      // Characters, not bytes.
      {"", "  " + repeat("é", 70), repeat("é", 60)},
      {"  Mine  ", "whatever", "Mine"},
  };
  for (const Case& c : cases) {
    TaskEditor e = fresh_editor();
    e.name_input = c.name;
    e.prompt_input = c.prompt;
    auto built = task_editor_build(e, kNow);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->title, c.title);
  }
}

// A new task is saved enabled whatever its copy said. An existing one keeps its flag, except that
// a one-time schedule with a new time, or one replacing another kind, enables it again. The
// missed-run setting is reset only for a new task or a changed schedule kind: Skip for cron, Once
// for a one-time task. The last row keeps Once on a cron task because its kind did not change,
// although its hour did.
TEST(TaskEditorSave, EnabledAndMissedFollowTheScheduleChange) {
  Berlin tz;
  using SK = core::ScheduleKind;
  struct Case {
    const char* what;
    bool is_new;
    core::Schedule old;
    bool old_enabled;
    core::Missed old_missed;
    TaskKind kind;
    std::string date, time;
    bool enabled;
    core::Missed missed;
  };
  // The same instant as 2027-01-12 09:30 typed in Berlin, so a row with those inputs counts as an
  // unchanged time.
  const core::Schedule once = schedule(SK::At, "2027-01-12T09:30:00+01:00");
  const std::vector<Case> cases = {
      {"new cron", true, schedule(SK::Cron, "0 9 * * *", "Europe/Berlin"), false, core::Missed::Once,
       TaskKind::TimeOfDay, "", "09:00", true, core::Missed::Skip},
      {"new once", true, schedule(SK::Cron, "0 9 * * *", "Europe/Berlin"), false, core::Missed::Skip, TaskKind::Once,
       "2027-01-12", "09:30", true, core::Missed::Once},
      {"ran once, new time", false, once, false, core::Missed::Once, TaskKind::Once, "2027-01-13", "09:30", true,
       core::Missed::Once},
      {"disabled once, same time", false, once, false, core::Missed::Once, TaskKind::Once, "2027-01-12", "09:30",
       false, core::Missed::Once},
      {"interval to time of day", false, schedule(SK::Every, "2h"), false, core::Missed::Once, TaskKind::TimeOfDay,
       "", "09:00", false, core::Missed::Skip},
      {"interval to once", false, schedule(SK::Every, "2h"), false, core::Missed::Skip, TaskKind::Once, "2027-01-12",
       "09:30", true, core::Missed::Once},
      {"cron stays cron", false, schedule(SK::Cron, "0 8 * * *", "Europe/Berlin"), true, core::Missed::Once,
       TaskKind::TimeOfDay, "", "09:00", true, core::Missed::Once},
  };
  for (const Case& c : cases) {
    core::ScheduledTask t = task_with(c.old);
    t.enabled = c.old_enabled;
    t.missed = c.old_missed;
    // Values unlike the defaults, so losing them during the save would show.
    t.run_count = 7;
    t.last_thread = 42;
    TaskEditor e = task_editor_inputs(t, c.is_new, {}, kNow);
    // Sets the parts directly after opening, which leaves the old schedule in the editor's task
    // for the build to compare with.
    e.kind = c.kind;
    e.date_input = c.date;
    e.time_input = c.time;
    auto built = task_editor_build(e, kNow);
    ASSERT_TRUE(built) << c.what << ": " << e.error.value_or("");
    EXPECT_EQ(built->enabled, c.enabled) << c.what;
    EXPECT_EQ(built->missed, c.missed) << c.what;
    // Fields the form does not show are the task's own.
    EXPECT_EQ(built->run_count, 7u) << c.what;
    EXPECT_EQ(built->last_thread, 42u) << c.what;
    EXPECT_EQ(built->id, "task_1") << c.what;
  }
}

// The flag is set for all four kinds before the build. New-thread and group destinations must drop
// it silently: the build succeeds and the destination kind itself is kept.
TEST(TaskEditorSave, FreshOnlyForThreadAndBotDestinations) {
  Berlin tz;
  using TK = core::Target::Kind;
  for (auto [kind, saved] : std::vector<std::pair<TK, bool>>{
           {TK::NewThread, false}, {TK::Thread, true}, {TK::Bot, true}, {TK::Group, false}}) {
    TaskEditor e = fresh_editor();
    e.destination.kind = kind;
    e.fresh = true;
    auto built = task_editor_build(e, kNow);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->fresh, saved) << static_cast<int>(kind);
    EXPECT_EQ(built->target.kind, kind);
  }
}

// Each row expects the whole form, not only the parts its schedule fills. Parts the schedule says
// nothing about get starting values: 09:00, every 2 hours, tomorrow's date and a weekday cron
// expression, so switching the kind never meets an empty input.
TEST(TaskEditorOpen, SchedulesBecomeTheFormsParts) {
  Berlin tz;
  using SK = core::ScheduleKind;
  struct Case {
    core::Schedule s;
    TaskKind kind;
    std::string time;
    std::vector<uint32_t> days;
    std::string every;
    uint8_t unit;
    std::string date, cron;
  };
  // Tomorrow from kNow in Berlin.
  const std::string tomorrow = "2026-12-21";
  // A cron expression opens as a time of day only if it is one time on listed days: 1,3,5 becomes
  // form days 0, 2, 4, and 7,0 is Sunday twice, so one day 6. A range, a day of month or hour 24
  // stays in the cron form with its text untouched. Intervals take the largest whole unit, so 24h
  // is 1 day and 90m stays 90 minutes; 30s shows as 1 minute and unreadable text as 5 minutes. An
  // unreadable one-time schedule falls back to the cron form.
  const std::vector<Case> cases = {
      {schedule(SK::Cron, "30 7 * * 1,3,5"), TaskKind::TimeOfDay, "07:30", {0, 2, 4}, "2", 1, tomorrow, "30 7 * * 1,3,5"},
      {schedule(SK::Cron, "0 9 * * 7,0"), TaskKind::TimeOfDay, "09:00", {6}, "2", 1, tomorrow, "0 9 * * 7,0"},
      {schedule(SK::Cron, "0 9 * * 1-5"), TaskKind::Cron, "09:00", {}, "2", 1, tomorrow, "0 9 * * 1-5"},
      {schedule(SK::Cron, "0 9 1 * *"), TaskKind::Cron, "09:00", {}, "2", 1, tomorrow, "0 9 1 * *"},
      {schedule(SK::Cron, "0 24 * * *"), TaskKind::Cron, "09:00", {}, "2", 1, tomorrow, "0 24 * * *"},
      {schedule(SK::Every, "2h"), TaskKind::Interval, "09:00", {}, "2", 1, tomorrow, "0 9 * * 1-5"},
      {schedule(SK::Every, "24h"), TaskKind::Interval, "09:00", {}, "1", 2, tomorrow, "0 9 * * 1-5"},
      {schedule(SK::Every, "48h"), TaskKind::Interval, "09:00", {}, "2", 2, tomorrow, "0 9 * * 1-5"},
      {schedule(SK::Every, "90m"), TaskKind::Interval, "09:00", {}, "90", 0, tomorrow, "0 9 * * 1-5"},
      {schedule(SK::Every, "30s"), TaskKind::Interval, "09:00", {}, "1", 0, tomorrow, "0 9 * * 1-5"},
      {schedule(SK::Every, "often"), TaskKind::Interval, "09:00", {}, "5", 0, tomorrow, "0 9 * * 1-5"},
      {schedule(SK::At, "2027-07-01T07:30:00Z"), TaskKind::Once, "09:30", {}, "2", 1, "2027-07-01", "0 9 * * 1-5"},
      {schedule(SK::At, "tomorrow-ish"), TaskKind::Cron, "09:00", {}, "2", 1, tomorrow, "0 9 * * 1-5"},
  };
  for (const Case& c : cases) {
    TaskEditor e = task_editor_inputs(task_with(c.s), false, {}, kNow);
    EXPECT_EQ(e.kind, c.kind) << c.s.expr;
    EXPECT_EQ(e.time_input, c.time) << c.s.expr;
    EXPECT_EQ(e.days, c.days) << c.s.expr;
    EXPECT_EQ(e.every_input, c.every) << c.s.expr;
    EXPECT_EQ(e.unit, c.unit) << c.s.expr;
    EXPECT_EQ(e.date_input, c.date) << c.s.expr;
    EXPECT_EQ(e.cron_input, c.cron) << c.s.expr;
    EXPECT_EQ(e.name_input, "Nightly");
    EXPECT_EQ(e.prompt_input, "Check the build");
  }
}

// Takes the new task through opening as well, so its cron text must be one the form can split: 0 9
// * * * becomes 09:00 with no days picked, meaning every day.
TEST(TaskEditorOpen, ANewTaskOpensOnNineEveryDay) {
  Berlin tz;
  core::RunContext ctx;
  ctx.agent = "codex";
  TaskEditor e = task_editor_inputs(task_editor_new_task(core::Target{}, ctx), true, {}, kNow);
  EXPECT_EQ(e.kind, TaskKind::TimeOfDay);
  EXPECT_EQ(e.time_input, "09:00");
  EXPECT_TRUE(e.days.empty());
  EXPECT_EQ(e.task.schedule.expr, "0 9 * * *");
  EXPECT_EQ(e.task.schedule.timezone, "Europe/Berlin");
  EXPECT_EQ(e.context.agent, "codex");
  EXPECT_TRUE(e.is_new);
}

// Switching the kind must not lose what was typed under another kind, so a user can go back and
// find it.
TEST(TaskEditorForm, KindsDaysAndUnitsChangeOnlyTheirParts) {
  Berlin tz;
  TaskEditor e = fresh_editor();
  task_editor_toggle_day(e, 2);
  task_editor_toggle_day(e, 0);
  EXPECT_EQ(e.days, (std::vector<uint32_t>{2, 0}));
  // Removing day 2 and adding it again puts it at the end, so 2, 0 becomes 0, 2. Order matters
  // only here; saving sorts the days.
  task_editor_toggle_day(e, 2);
  task_editor_toggle_day(e, 2);
  EXPECT_EQ(e.days, (std::vector<uint32_t>{0, 2}));

  // Choosing a unit leaves an earlier error standing, while choosing a kind clears it.
  e.error = "x";
  task_editor_choose_unit(e, 2);
  EXPECT_EQ(e.error, "x");
  e.every_input = "3";
  e.date_input = "2027-02-02";
  task_editor_choose_kind(e, TaskKind::Once);
  EXPECT_FALSE(e.error);
  task_editor_choose_kind(e, TaskKind::Interval);
  EXPECT_EQ(e.every_input, "3");
  EXPECT_EQ(e.unit, 2);
  EXPECT_EQ(e.date_input, "2027-02-02");
}

// One editor is changed step by step, so each block starts from the state the one before left. The
// list depends on the destination's kind, and the current option on the fresh flag as well where a
// kind has two variants.
TEST(TaskEditorDestinations, OptionsFollowTheDestination) {
  using TK = core::Target::Kind;
  // Knows a bot, a group and thread 5 only; other threads get no name, as one that is gone would.
  const TargetNameLookup names = [](const core::Target& t) -> std::optional<std::string> {
    if (t.kind == TK::Bot) return "Ada";
    if (t.kind == TK::Group) return "Crew";
    if (t.kind == TK::Thread && t.thread == 5) return "Build fix";
    return std::nullopt;
  };
  auto labels = [&](const TaskEditor& e) {
    std::vector<std::string> out;
    for (const auto& o : task_editor_destination_options(e, names)) out.push_back(o.label);
    return out;
  };
  TaskEditor e;
  EXPECT_EQ(labels(e), std::vector<std::string>{"New thread each run"});
  // An id alone adds nothing. The origin is offered once it has a title too.
  e.origin_thread_id = 9;
  EXPECT_EQ(labels(e), std::vector<std::string>{"New thread each run"});
  e.origin_thread_title = "Origin";
  EXPECT_EQ(labels(e), (std::vector<std::string>{"New thread each run", "Continue “Origin”",
                                                 "Continue “Origin”, a new session each run"}));
  // The destination's own thread now takes the origin's place in the menu. With the fresh flag
  // set, the current option is the third entry, index 2.
  e.destination.kind = TK::Thread;
  e.destination.thread = 5;
  e.fresh = true;
  auto options = task_editor_destination_options(e, names);
  EXPECT_EQ(labels(e), (std::vector<std::string>{"New thread each run", "Continue “Build fix”",
                                                 "Continue “Build fix”, a new session each run"}));
  EXPECT_EQ(task_editor_current_option(e, options), 2u);
  e.destination.thread = 6;  // deleted
  EXPECT_EQ(labels(e)[1], "Continue “”");

  // The fresh flag is still set from the thread case, which is why the new-topic entry, index 0,
  // is the current one.
  e.destination = core::Target{TK::Bot, 0, "bot_1"};
  options = task_editor_destination_options(e, names);
  EXPECT_EQ(labels(e), (std::vector<std::string>{"In Ada's chat, a new topic each run", "In Ada's chat"}));
  EXPECT_EQ(task_editor_current_option(e, options), 0u);
  e.destination = core::Target{TK::Group, 0, "grp_1"};
  options = task_editor_destination_options(e, names);
  EXPECT_EQ(labels(e), std::vector<std::string>{"In the group Crew"});
  // A group ignores the fresh flag.
  EXPECT_EQ(task_editor_current_option(e, options), 0u);

  // Choosing a thread takes its run settings; back to a new thread keeps
  // them.
  TaskEditor n;
  n.context.agent = "codex";
  core::RunContext thread_ctx;
  thread_ctx.agent = "claude";
  n.origin_thread_id = 9;
  n.origin_thread_title = "Origin";
  options = task_editor_destination_options(n, names);
  task_editor_choose_destination(n, options[1], thread_ctx);
  EXPECT_EQ(n.context.agent, "claude");
  EXPECT_EQ(n.destination.thread, 9u);
  task_editor_choose_destination(n, options[0], std::nullopt);
  EXPECT_EQ(n.destination.kind, TK::NewThread);
  EXPECT_EQ(n.context.agent, "claude");
}

// The interval row keeps each language's word order: "every 2 hours",
// "每 2 小时", but "2 時間ごと" and "2 시간마다".
TEST(TaskEditor, IntervalWordsFollowTheLanguagesOrder) {
  using K = IntervalPart::Kind;
  struct Row {
    std::uint8_t lang;
    std::vector<std::pair<K, std::string>> want;
  };
  const Row rows[] = {
      {core::kLangEnglish, {{K::Words, "every"}, {K::Count, ""}, {K::Unit, ""}}},
      {core::kLangSimplifiedChinese, {{K::Words, "每"}, {K::Count, ""}, {K::Unit, ""}}},
      {core::kLangTraditionalChinese, {{K::Words, "每"}, {K::Count, ""}, {K::Unit, ""}}},
      {core::kLangJapanese, {{K::Count, ""}, {K::Unit, ""}, {K::Words, "ごと"}}},
      {core::kLangKorean, {{K::Count, ""}, {K::Unit, ""}, {K::Words, "마다"}}},
  };
  for (const Row& r : rows) {
    // The language is shared by the whole process. The loop uses EXPECT rather than ASSERT, so a
    // failing row cannot skip the return to English below, which tests comparing English texts
    // rely on.
    core::i18n_set_language(r.lang);
    std::vector<std::pair<K, std::string>> got;
    for (const IntervalPart& p : task_interval_parts()) got.emplace_back(p.kind, p.words);
    // The cast prints the language as a number; an 8-bit value would otherwise be written as a
    // character.
    EXPECT_EQ(got, r.want) << int(r.lang);
  }
  core::i18n_set_language(core::kLangEnglish);
}

}  // namespace
}  // namespace mirvane::desktop
