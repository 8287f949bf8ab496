/*
 * Exercises the folding of tool calls with small hand-built item lists and tables of expected
 * results. The item builders come from the shared conversation test header, and `all` turns a list
 * into the index vector that the functions under test take. Expected indices therefore equal
 * positions in the case's own list. The tables cover grouping, summary text and expansion, while
 * spacing and the live entry are checked directly on one list each.
 */
#include "desktop/conversation/tool_groups.h"

#include "desktop/conversation/conversation_testing.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using namespace testing;
using Items = std::vector<core::ChatItem>;
using Idx = std::vector<size_t>;
using K = ItemEntry::Kind;

Idx all(const Items& items) {
  Idx out;
  for (size_t i = 0; i < items.size(); ++i) out.push_back(i);
  return out;
}

// A fold needs two plain tool calls in a row. A thinking item or an undecided approval between
// them breaks the run, while a hidden item does not: tool, turn end, tool gives one group {0, 1,
// 2} that keeps the hidden index. Galleries differ on both points: a single image call already
// forms one, and the hidden index is left out, giving {0, 2}.
TEST(GroupItemEntries, FoldsRunsOfTwoOrMoreToolCalls) {
  struct Case {
    Items items;
    std::vector<ItemEntry> want;
  };
  const Case cases[] = {
      {{tool("a"), approval("allow")}, {{K::Single, {0}}}},
      {{approval("allow")}, {}},
      {{turn_end()}, {}},
      {{tool("a"), thinking("t"), tool("b")}, {{K::Single, {0}}, {K::Single, {1}}, {K::Single, {2}}}},
      {{tool("a"), approval(std::nullopt), tool("b")},
       {{K::Single, {0}}, {K::Single, {1}}, {K::Single, {2}}}},
      {{tool("a"), turn_end(), tool("b")}, {{K::ToolGroup, {0, 1, 2}}}},
      {{image_tool({"/a.png"}), turn_end(), image_tool({"/b.png", "/c.png"})},
       {{K::ImageGroup, {0, 2}}}},
      {{tool("a"), image_tool({"/a.png"}), tool("b")},
       {{K::Single, {0}}, {K::ImageGroup, {1}}, {K::Single, {2}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(group_item_entries(c.items, all(c.items)), c.want);
}

TEST(EntrySpacing, StepsCloseTogetherOthersApart) {
  const Items items = {tool("a"), thinking("t"), reply("r"), tool("b")};
  const auto entries = group_item_entries(items, all(items));
  // Stops here if the four items did not stay four entries, since the calls below index up to 3.
  ASSERT_EQ(entries.size(), 4u);
  // The first entry has no margin when it starts the list and 12 otherwise. Later gaps depend on
  // the neighbours: 2 between two steps, 16 as soon as a reply is on either side.
  EXPECT_EQ(entry_spacing(items, entries, 0, true), 0);
  EXPECT_EQ(entry_spacing(items, entries, 0, false), 12);
  EXPECT_EQ(entry_spacing(items, entries, 1, true), 2);
  EXPECT_EQ(entry_spacing(items, entries, 2, true), 16);
  EXPECT_EQ(entry_spacing(items, entries, 3, true), 16);
}

TEST(ToolGroupSummary, PhrasesIconAndFailedCount) {
  using S = core::ToolStatus;
  struct Case {
    Items items;
    std::string text;
    std::string_view icon;
    uint64_t failed;
  };
  // Counts are per kind, and the verb is capitalised just for the first phrase. A failed command
  // leaves `failed` at 0, as the first case shows, while a failed edit counts 1. Three web
  // searches need no number, and two titles that share a first line collapse into that line. The
  // "\xC3\xA9" case checks that capitalising works on a two-byte UTF-8 letter.
  const Case cases[] = {
      {{tool("npm test", S::Failed), tool("File docs/guide.txt"), tool("File logo.png"),
        tool("File notes.md")},
       "Ran 1 command, read 2 files, viewed 1 image", "icons/square-terminal.svg", 0},
      {{tool("Edit", S::Done, "a"), tool("Edit", S::Failed, "b")}, "Edited 2 files",
       "icons/file-pen.svg", 1},
      {{tool("Web"), tool("Web"), tool("Web")}, "Searched the web", "icons/globe.svg", 0},
      {{tool("Fetch page\none"), tool("Fetch page\ntwo")}, "Fetch page", "icons/search.svg", 0},
      {{tool("File logo.PNG", S::Done, "x"), tool("Run", S::Failed, "ls")},
       "File logo.PNG, ran 1 command", "icons/search.svg", 0},
      {{tool("\xC3\xA9tape"), tool("\xC3\xA9tape")}, "\xC3\x89tape", "icons/search.svg", 0},
      {{tool(""), tool("")}, "", "icons/search.svg", 0},
  };
  for (const Case& c : cases) {
    const ToolGroupSummary s = tool_group_summary(c.items, all(c.items));
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.icon, c.icon) << c.text;
    EXPECT_EQ(s.failed, c.failed) << c.text;
  }
}

TEST(ToolGroupExpansion, RunningGroupsShowTheirLastSixSteps) {
  using S = core::ToolStatus;
  Items nine;
  for (int i = 0; i < 9; ++i) nine.push_back(tool("ls"));
  struct Case {
    Items items;
    std::optional<bool> stored;
    bool running;
    bool last;
    bool expanded;
    Idx shown;
    size_t hidden;
  };
  // A call still running at index 1 lies before the last six steps. It stays visible, so the
  // hidden count falls from 3 to 2, and it opens the group even though `last` is false.
  Items nine_running = nine;
  nine_running[1] = tool("ls", S::Running);
  Items seven(nine.begin(), nine.begin() + 7);
  Items six(nine.begin(), nine.begin() + 6);
  // Without a stored choice a group opens in a running turn when it is the last entry or holds a
  // running call. Nine steps then show 3 to 8 and hide 3; six fit exactly and hide none. A stored
  // true shows the whole group, and a stored false closes it even in a running turn.
  const Case cases[] = {
      {nine, std::nullopt, true, true, true, {3, 4, 5, 6, 7, 8}, 3},
      {nine_running, std::nullopt, true, false, true, {1, 3, 4, 5, 6, 7, 8}, 2},
      {six, std::nullopt, true, true, true, {0, 1, 2, 3, 4, 5}, 0},
      {seven, std::nullopt, true, true, true, {1, 2, 3, 4, 5, 6}, 1},
      {seven, true, true, true, true, {0, 1, 2, 3, 4, 5, 6}, 0},
      {nine, std::nullopt, false, true, false, {}, 0},
      {nine, std::nullopt, true, false, false, {}, 0},
      {nine, false, true, true, false, {}, 0},
  };
  for (const Case& c : cases) {
    const GroupExpansion e =
        tool_group_expansion(c.items, all(c.items), c.stored, c.running, c.last);
    EXPECT_EQ(e.expanded, c.expanded);
    EXPECT_EQ(e.shown, c.shown);
    EXPECT_EQ(e.hidden, c.hidden);
  }
  EXPECT_EQ(earlier_steps_text(1), "Show 1 earlier step");
  EXPECT_EQ(earlier_steps_text(3), "Show 3 earlier steps");
}

TEST(LatestItem, SkipsHiddenItemsAndOnlyWhileRunning) {
  const Items items = {tool("a"), reply("r"), approval("allow"), turn_end()};
  // Indices 2 and 3 are hidden, so the reply at 1 is the last item that counts.
  EXPECT_EQ(latest_item(items, all(items), true), 1u);
  EXPECT_EQ(latest_item(items, all(items), false), std::nullopt);
}

}  // namespace
}  // namespace mirvane::desktop
