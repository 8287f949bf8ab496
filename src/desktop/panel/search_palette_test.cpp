/*
 * Checks how the palette groups, ranks, cuts and walks its rows. The small builders make one item
 * each, the fixture combines them into one fixed data set with equal times and overlapping titles,
 * and shown() flattens the result to strings that include the section headers. The tests then
 * drive a palette through queries, arrow keys and direct selection, and read back its rows, its
 * selected index and the action that confirm() would return.
 */
#include "desktop/panel/search_palette.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

SearchItem command(std::string title, int64_t at = 0) {
  SearchAction a(SearchActionKind::RunCommand);
  a.text = "mirvane::" + title;
  SearchItem i(std::move(a));
  i.title = std::move(title);
  i.updated_at = at;
  return i;
}

SearchItem thread(uint64_t id, std::string title, int64_t at) {
  SearchAction a(SearchActionKind::OpenThread);
  a.thread = id;
  SearchItem i(std::move(a));
  i.title = std::move(title);
  i.updated_at = at;
  return i;
}

// The kind decides where the row is grouped: with NewThread, the same kind of folder row is listed
// among the commands in command mode.
SearchItem project(std::string title, int64_t at, SearchActionKind kind = SearchActionKind::OpenProject) {
  SearchAction a(kind);
  a.folder = "/work/" + title;
  SearchItem i(std::move(a));
  i.title = std::move(title);
  i.updated_at = at;
  return i;
}

// Each row as "section|title" (section empty when the row has none).
std::vector<std::string> shown(const SearchPalette& p) {
  std::vector<std::string> out;
  for (const SearchRow& r : p.rows()) out.push_back(r.section.value_or("") + "|" + p.item(r.item).title);
  return out;
}

class SearchPaletteTest : public ::testing::Test {
 protected:
  // Of the four commands, an empty query shows two as quick actions, matching the 2 passed here.
  // The time of a command defaults to 0, so commands tie with each other.
  SearchPalette palette(bool command_mode = true) {
    std::vector<SearchItem> commands = {command("Usage"), command("Settings"), command("Toggle Sidebar"),
                                        project("new-here", 0, SearchActionKind::NewThread)};
    std::vector<SearchItem> rest;
    // Ids run one ahead of the titles: "Thread 0" has id 1. The time equals the number in the
    // title, so "Thread 6" is the newest of these seven.
    for (int i = 0; i < 7; ++i) rest.push_back(thread(i + 1, "Thread " + std::to_string(i), i));
    rest.push_back(thread(20, "plan", 1));
    rest.push_back(thread(21, "Plan the release", 1));
    rest.push_back(thread(22, "A plan", 5));
    rest.push_back(thread(23, "", 50));
    for (int i = 0; i < 4; ++i) rest.push_back(project("proj" + std::to_string(i), i));
    return SearchPalette(std::move(commands), command_mode, 2, std::move(rest));
  }
};

TEST_F(SearchPaletteTest, AnEmptyQueryShowsQuickActionsRecentThreadsAndProjects) {
  const SearchPalette p = palette();
  // "Thread 5" and "A plan" share time 5 and stay in the order they were added. The oldest
  // project, proj0, falls outside the three shown.
  EXPECT_EQ(shown(p), (std::vector<std::string>{
                          "Quick actions|Usage", "|Settings",
                          // The five newest threads, the untitled one among them.
                          "Recent threads|", "|Thread 6", "|Thread 5", "|A plan", "|Thread 4",
                          "Recent projects|proj3", "|proj2", "|proj1"}));
  EXPECT_EQ(p.selected(), 0u);
}

TEST_F(SearchPaletteTest, AQueryRanksExactThenStartThenInsideNewestFirst) {
  SearchPalette p = palette();
  // Trimmed and compared without case.
  p.set_query("  PLAN ");
  // Match quality beats time: "A plan" is newest at 5 but comes last, because it only contains the
  // query.
  EXPECT_EQ(shown(p), (std::vector<std::string>{"Thread results|plan", "|Plan the release", "|A plan"}));
  p.set_query("thread");
  EXPECT_EQ(shown(p).front(), "Thread results|Thread 6");
  EXPECT_EQ(shown(p).size(), 7u);
  // A new thread in a folder is a command in the command flavour.
  p.set_query("new");
  EXPECT_EQ(shown(p), (std::vector<std::string>{"Command results|new-here"}));
  p.set_query("nothing like it");
  EXPECT_TRUE(p.rows().empty());
  EXPECT_EQ(p.confirm(), std::nullopt);
  EXPECT_EQ(p.query(), "nothing like it");
}

TEST_F(SearchPaletteTest, TheProjectFlavourKeepsItsOrderAndCutsNothing) {
  SearchPalette p = palette(false);
  const std::vector<std::string> rows = shown(p);
  // Four projects and new-here, then three plain commands, then all eleven threads.
  ASSERT_EQ(rows.size(), 4u + 1 + 3 + 11);
  // Equal times keep the visiting order: the commands' list comes first.
  EXPECT_EQ(rows[0], "Project results|proj3");
  EXPECT_EQ(rows[3], "|new-here");
  EXPECT_EQ(rows[4], "|proj0");
  EXPECT_EQ(rows[5], "Quick actions|Usage");
  EXPECT_EQ(rows[8], "Thread results|");
}

TEST_F(SearchPaletteTest, ArrowsStayInsideTheRowsAndCountTheHeadersAboveForScrolling) {
  SearchPalette p = palette();
  EXPECT_EQ(p.move_selection("up"), 1u);
  EXPECT_EQ(p.selected(), 0u);
  // Return values count elements including headers: header 0, rows 1 and 2, header 3, row 4.
  EXPECT_EQ(p.move_selection("down"), 2u);
  // The first row of the next section: its own element, after two headers.
  EXPECT_EQ(p.move_selection("down"), 4u);
  EXPECT_EQ(p.selected(), 2u);
  EXPECT_EQ(p.move_selection("enter"), std::nullopt);
  EXPECT_EQ(p.selected(), 2u);
  // More steps than there are rows, so the selection must stop at the last one.
  for (int i = 0; i < 20; ++i) p.move_selection("down");
  EXPECT_EQ(p.selected(), p.rows().size() - 1);
  ASSERT_TRUE(p.confirm().has_value());
  EXPECT_EQ(p.confirm()->kind, SearchActionKind::OpenProject);
  // An index equal to the row count is one past the end and is refused.
  EXPECT_FALSE(p.select(p.rows().size()));
  ASSERT_TRUE(p.select(1));
  EXPECT_EQ(p.confirm()->text, "mirvane::Settings");
  // A new query selects its first row again.
  p.set_query("plan");
  EXPECT_EQ(p.selected(), 0u);
  EXPECT_EQ(p.confirm()->thread, 20u);

  SearchPalette empty({}, true, 5, {});
  // With no rows, an arrow key still yields an element index of 0, while confirm() has nothing to
  // return.
  EXPECT_EQ(empty.move_selection("down"), 0u);
  EXPECT_EQ(empty.selected(), 0u);
  EXPECT_EQ(empty.confirm(), std::nullopt);
}

}  // namespace
}  // namespace mirvane::desktop
