/*
 * Checks the cron parser and the next-run search against Python programs instead of hand-computed
 * timestamps. The clock-change cases name wall times, which one script turns into Unix seconds
 * before they are compared with cron_next. The random cases take both the expression and the
 * expected instant from another script. The oracle helper runs the scripts, and the cases read its
 * output lines in order, so a missing line has to stop a test before it is used as an index.
 */
#include "core/model/tasks/cron.h"

#include "platform/process.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace mirvane::core {
namespace {

// MIRVANE_SOURCE_DIR must be defined by the build as a string literal; the scripts are found from
// there, whatever the working directory.
std::string fixture(const char* name) {
  return std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/tasks/" + name;
}

// Runs one of the Python oracles (the system's Python, where Debian puts
// croniter) with `input`; its output lines.
std::vector<std::string> oracle(std::vector<std::string> argv, const std::string& input) {
  platform::ProcessSetup setup;
  // The interpreter goes in front, so callers pass just the script and its arguments.
  argv.insert(argv.begin(), "/usr/bin/python3");
  setup.argv = std::move(argv);
  auto r = platform::run_capture(setup, input, std::chrono::seconds(120));
  // EXPECT is used because GoogleTest's ASSERT macros need a function returning void. After a
  // failed run the result is empty, and the callers' own size checks end the test.
  EXPECT_TRUE(r.ok() && r.value().status.code == 0) << (r.ok() ? r.value().err : r.error().full());
  std::vector<std::string> lines;
  if (!r.ok()) return lines;
  std::istringstream in(r.value().out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// An expression that does not parse is reported here as a failure, so a none that comes without
// one means that cron_next found no run.
std::optional<int64_t> next_of(std::string_view expr, std::string_view zone, int64_t after) {
  auto p = cron_parse(expr);
  EXPECT_TRUE(p) << expr;
  if (!p) return std::nullopt;
  return cron_next(*p, zone, after);
}

// Clock changes by the cron rule: skipped matches run once when the gap
// ends, repeated ones at their earlier instant unless the minute or hour
// field starts with "*". Wall times are "date time|fold" in the zone, read
// by Python's zoneinfo; an empty expected time means no later run.
TEST(Cron, ClockChangesFollowTheCronRule) {
  struct Case {
    const char* zone;
    const char* expr;
    const char* after;
    const char* expected;
  };
  // Many rows come in pairs: one starts before the change, and the next starts at the instant the
  // first expects, which shows that it is not returned twice. "30 2 * * *" in Berlin goes to 03:00
  // on 29 March, and from there to 02:30 on the 30th.
  const Case cases[] = {
      // Berlin: 02:00 -> 03:00 on 29 March, 03:00 -> 02:00 on 25 October.
      {"Europe/Berlin", "30 2 * * *", "2026-03-28 03:00|0", "2026-03-29 03:00|0"},
      {"Europe/Berlin", "30 2 * * *", "2026-03-29 03:00|0", "2026-03-30 02:30|0"},
      {"Europe/Berlin", "*/15 2 * * *", "2026-03-29 01:50|0", "2026-03-29 03:00|0"},
      {"Europe/Berlin", "*/15 2 * * *", "2026-03-29 03:00|0", "2026-03-30 02:00|0"},
      {"Europe/Berlin", "0 3 * * *", "2026-03-29 01:00|0", "2026-03-29 03:00|0"},
      {"Europe/Berlin", "30 2 * * *", "2026-10-25 00:00|0", "2026-10-25 02:30|0"},
      {"Europe/Berlin", "30 2 * * *", "2026-10-25 02:30|0", "2026-10-26 02:30|0"},
      {"Europe/Berlin", "*/30 * * * *", "2026-10-25 02:30|0", "2026-10-25 02:00|1"},
      {"Europe/Berlin", "*/30 * * * *", "2026-10-25 02:30|1", "2026-10-25 03:00|0"},
      {"Europe/Berlin", "0 * * * *", "2026-10-25 02:00|0", "2026-10-25 02:00|1"},
      {"Europe/Berlin", "* 2 * * *", "2026-10-25 02:59|0", "2026-10-25 02:00|1"},
      // New York: 02:00 -> 03:00 on 8 March, 02:00 -> 01:00 on 1 November.
      {"America/New_York", "30 2 * * *", "2026-03-07 12:00|0", "2026-03-08 03:00|0"},
      {"America/New_York", "30 1 * * *", "2026-11-01 01:30|0", "2026-11-02 01:30|0"},
      {"America/New_York", "15 1 * * 0", "2026-11-01 00:00|0", "2026-11-01 01:15|0"},
      {"America/New_York", "15 1 * * 0", "2026-11-01 01:15|0", "2026-11-08 01:15|0"},
      // Lord Howe moves by half an hour: 02:00 -> 02:30 on 4 October,
      // 02:00 -> 01:30 on 5 April.
      {"Australia/Lord_Howe", "15 2 * * *", "2026-10-03 12:00|0", "2026-10-04 02:30|0"},
      {"Australia/Lord_Howe", "15 2 * * *", "2026-10-04 02:30|0", "2026-10-05 02:15|0"},
      {"Australia/Lord_Howe", "45 1 * * *", "2026-04-05 01:45|0", "2026-04-06 01:45|0"},
      {"Australia/Lord_Howe", "*/15 * * * *", "2026-04-05 01:45|0", "2026-04-05 01:30|1"},
      // Chatham at +12:45/+13:45: 02:45 -> 03:45 on 27 September, 03:45 ->
      // 02:45 on 5 April.
      {"Pacific/Chatham", "0 3 * * *", "2026-09-26 12:00|0", "2026-09-27 03:45|0"},
      {"Pacific/Chatham", "0 3 * * *", "2026-04-05 03:00|0", "2026-04-06 03:00|0"},
      {"Pacific/Chatham", "*/20 * * * *", "2026-04-05 03:40|0", "2026-04-05 03:00|1"},
      // Nothing within ten years.
      {"UTC", "0 0 30 2 *", "2026-01-01 00:00|0", ""},
      {"UTC", "0 0 31 4,6,9,11 *", "2026-01-01 00:00|0", ""},
  };
  // All wall times go to one Python run. A case adds one line for `after` and a second one only
  // when it expects a run.
  std::string input;
  for (const auto& c : cases) {
    input += std::string(c.zone) + "|" + c.after + "\n";
    if (*c.expected) input += std::string(c.zone) + "|" + c.expected + "\n";
  }
  auto instants = oracle({fixture("zone_instants.py")}, input);
  // Position in the script's output. It must move in the same pattern as the input was built: two
  // lines for a case with an expected time, one for a case without.
  size_t at = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " | " + c.expr + " | after " + c.after);
    // An assertion, since reading past the end would be undefined behaviour if the script printed
    // too few lines.
    ASSERT_LT(at, instants.size());
    const int64_t after = std::stoll(instants[at++]);
    auto next = next_of(c.expr, c.zone, after);
    if (!*c.expected) {
      EXPECT_FALSE(next);
      // No expected line was sent for this case, so `at` already stands on the next case's
      // `after`.
      continue;
    }
    ASSERT_LT(at, instants.size());
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, std::stoll(instants[at++]));
  }
}

// Random expressions in several zones, away from clock changes, against
// Debian's croniter.
TEST(Cron, RandomExpressionsAgreeWithCroniter) {
  auto lines = oracle({fixture("cron_oracle.py"), "20261219", "400"}, "");
  // The count equals the script's last argument; without this check an empty output would let the
  // loop pass with nothing compared.
  ASSERT_EQ(lines.size(), 400u);
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    // A line reads zone|expression|after|expected, with both times in Unix seconds.
    auto bar1 = line.find('|'), bar2 = line.find('|', bar1 + 1), bar3 = line.find('|', bar2 + 1);
    const std::string zone = line.substr(0, bar1);
    const std::string expr = line.substr(bar1 + 1, bar2 - bar1 - 1);
    const int64_t after = std::stoll(line.substr(bar2 + 1, bar3 - bar2 - 1));
    const int64_t expected = std::stoll(line.substr(bar3 + 1));
    auto next = next_of(expr, zone, after);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, expected);
  }
}

TEST(Cron, OnlyTheFiveFieldDialectParses) {
  // Covers wrong field counts, values just outside a range, a zero step, a reversed range, an
  // unknown nickname, unknown names, an empty list item and empty text.
  for (const char* bad : {"0 0 9 * * 1",  "0 9 * *",  "60 * * * *", "* 24 * * *", "* * 0 * *",
                          "* * 32 * *",   "* * * 13 *", "* * * * 8", "*/0 * * * *", "5-1 * * * *",
                          "@reboot",      "@daily 5", "* * * foo *", "* * * * mo", "1,,2 * * * *", ""})
    EXPECT_FALSE(cron_parse(bad)) << bad;
  // Covers names in mixed case, 0 and 7 together in one list, a "start/step" item without a range,
  // and tabs or extra blanks around fields.
  for (const char* good : {"0 9 * * 1-5", "0 9 * * MON-Fri", "0 9 * JAN,dec 0,7", "@Annually",
                           "@MONTHLY", "  5/20\t8-9 * * *  "})
    EXPECT_TRUE(cron_parse(good)) << good;
  // 7 has to end up in the Sunday bit, because the weekday computed for a date is 0 to 6.
  auto p = cron_parse("0 9 * * 7");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->weekdays.test(0));
  EXPECT_FALSE(cron_parse("0 9 * * *")->runs_in_repeated_hour);
  EXPECT_TRUE(cron_parse("@hourly")->runs_in_repeated_hour);
  EXPECT_TRUE(cron_parse("*/5 3 * * *")->runs_in_repeated_hour);
}

}  // namespace
}  // namespace mirvane::core
