/*
 * Tests the picker model alone, without widgets. The first test turns rows() into short strings
 * and compares whole lists over a table of queries, bots and selections. The others follow the
 * placeholder through several set_items calls and record the events that Enter and clicks send.
 */
#include "desktop/projects/project_picker.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

// The drawn list in short: ids for rows that have them, "#heading",
// "-" for separators, "!text" for the empty line; "*" marks the selection.
std::vector<std::string> drawn(const ProjectPicker& picker) {
  std::vector<std::string> out;
  for (const PickerRow& r : picker.rows()) {
    std::string s;
    switch (r.kind) {
      case PickerRow::Kind::Heading: s = "#" + r.label; break;
      case PickerRow::Kind::Separator: s = "-"; break;
      case PickerRow::Kind::Empty: s = "!" + r.label; break;
      default: s = r.id;
    }
    // The star goes on whatever row is selected, so a check on a wrong row fails the comparison
    // too.
    out.push_back(r.selected ? s + "*" : s);
  }
  return out;
}

// Display names differ from the folders' last parts, so a match on the
// path alone shows.
std::string name_of(const fs::path& p) {
  if (p == "/w/api") return "Billing API";
  if (p == "/w/site") return "Website";
  return p.filename().string();
}

TEST(ProjectPicker, ListsByQueryAndBots) {
  const std::vector<fs::path> projects{"/w/api", "/w/site"};
  const std::vector<PickerBot> bots{{"b1", "Helper", "emoji:x"}, {"b2", "Ops bot", "emoji:y"}};
  using L = std::vector<std::string>;
  struct Case {
    const char* query;
    bool show_bots;
    std::vector<PickerBot> bots;
    PickerSelection selection;
    L rows;
  };
  // Ids count matches: "web" finds only the second project, yet its row is project-pick:0. "e" is
  // in Website and Helper but not in Billing API or Ops bot, so each list keeps one row and both
  // headings stay. "w/" occurs in both paths but in no display name, hence the empty line.
  const std::vector<Case> cases = {
      {"", false, bots, NoSelection{}, L{"new-project", "project-pick:0", "project-pick:1", "-", "no-project*"}},
      {"   ", false, bots, fs::path("/w/site/"), L{"new-project", "project-pick:0", "project-pick:1*", "-", "no-project"}},
      {"", true, {}, NoSelection{},
       L{"#Projects", "new-project", "project-pick:0", "project-pick:1", "-", "no-project*", "-", "#Bots", "new-bot"}},
      {"", true, bots, BotId{"b2"},
       L{"#Projects", "new-project", "project-pick:0", "project-pick:1", "-", "no-project", "-", "#Bots", "new-bot",
         "bot-pick:0", "bot-pick:1*"}},
      // Case and position do not matter; the folder path is not searched.
      {"BILL", true, bots, fs::path("/w/api"), L{"project-pick:0*"}},
      {"w/", true, bots, NoSelection{}, L{"!No matching projects or bots"}},
      {"ops", true, bots, NoSelection{}, L{"bot-pick:0"}},
      {"e", true, bots, NoSelection{}, L{"#Projects", "project-pick:0", "-", "#Bots", "bot-pick:0"}},
      {"zzz", false, bots, NoSelection{}, L{"!No matching projects"}},
      {"zzz", true, {}, NoSelection{}, L{"!No matching projects"}},
      // A selected project the query hides is not checked anywhere.
      {"web", false, {}, fs::path("/w/api"), L{"project-pick:0"}},
  };
  for (const Case& c : cases) {
    // Each case gets its own picker, so no query or selection carries over from the one before.
    ProjectPicker picker(name_of);
    picker.set_items(projects, c.bots, c.show_bots, c.selection);
    picker.set_query(c.query);
    EXPECT_EQ(drawn(picker), c.rows) << "query '" << c.query << "' bots " << c.show_bots;
  }
}

TEST(ProjectPicker, PlaceholderFollowsTheBotsOfEachOpening) {
  ProjectPicker picker(name_of);
  picker.set_items({"/w/api"}, {{"b1", "Helper", ""}}, true, NoSelection{});
  EXPECT_EQ(picker.placeholder(), "Search projects or bots\u2026");
  picker.set_query("x");
  picker.set_items({"/w/api"}, {{"b1", "Helper", ""}}, false, NoSelection{});
  EXPECT_EQ(picker.placeholder(), "Search projects\u2026");
  EXPECT_EQ(picker.query(), "x");  // kept between openings
  // Bots are switched on here but the list is empty, which is enough for the projects-only text,
  // although rows() would still offer New Bot.
  picker.set_items({"/w/api"}, {}, true, NoSelection{});
  EXPECT_EQ(picker.placeholder(), "Search projects\u2026");
}

TEST(ProjectPicker, EnterAndClicksReportEvents) {
  using K = ProjectPickerEvent::Kind;
  ProjectPicker picker(name_of);
  std::vector<ProjectPickerEvent> events;
  picker.events.connect([&](const ProjectPickerEvent& e) { events.push_back(e); });
  // The bot's name shares "site" with the second project, so that one query matches both lists,
  // while "helper" matches the bot alone.
  picker.set_items({"/w/api", "/w/site"}, {{"b1", "Site helper", ""}}, true, NoSelection{});

  picker.set_query("site");  // both lists match: the project wins
  picker.enter();
  picker.set_query("helper");
  picker.enter();
  picker.set_query("nothing");
  picker.enter();
  // Three calls of enter() give two events, because "nothing" matches neither list.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, K::PickProject);
  EXPECT_EQ(events[0].folder, "/w/site");
  EXPECT_EQ(events[1].kind, K::PickBot);
  EXPECT_EQ(events[1].bot, "b1");

  events.clear();
  picker.set_query("");
  // The full list has ten rows; the two headings and two separators send nothing, which leaves the
  // six events below in row order.
  for (const PickerRow& r : picker.rows()) picker.click(r);
  std::vector<K> kinds;
  for (const auto& e : events) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<K>{K::NewProject, K::PickProject, K::PickProject, K::NoProject, K::NewBot, K::PickBot}));
  // Index 2 is the second project row, after New project and the first one, so this checks that a
  // click reports its own row's folder.
  EXPECT_EQ(events[2].folder, "/w/site");
}

}  // namespace
}  // namespace mirvane::desktop
