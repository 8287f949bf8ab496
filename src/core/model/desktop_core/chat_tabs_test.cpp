/*
 * Tests the tab operations on small sets written as lists of thread ids, with E for an empty tab.
 * One test normalizes untidy sets, one runs a chain of operations in which each step starts from
 * the result of the one before, and one covers the two clean-ups and the JSON form.
 */
#include "core/model/desktop_core/chat_tabs.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using Tabs = std::vector<std::optional<std::uint64_t>>;
constexpr std::nullopt_t E = std::nullopt;

// Stores the tabs as given without normalizing, so that untidy sets and out-of-range active
// indexes can be built.
TabSet set(Tabs tabs, std::uint64_t active) {
  TabSet s;
  s.tabs = std::move(tabs);
  s.active = active;
  return s;
}

void expect(const TabSet& s, const Tabs& tabs, std::uint64_t active, const char* what) {
  EXPECT_EQ(s.tabs, tabs) << what;
  EXPECT_EQ(s.active, active) << what;
}

// The rows with {1,E,2} differ only in active: on the empty tab it follows that tab to the end, on
// thread 2 it follows the thread to index 1, and 9 is out of range and goes to the last tab.
TEST(ChatTabs, Normalize) {
  struct { Tabs in; std::uint64_t active; Tabs out; std::uint64_t out_active; } cases[] = {
      {{1, E, 2}, 1, {1, 2, E}, 2},
      {{E, E}, 0, {E}, 0},
      {{}, 3, {E}, 0},
      {{1, E, 2}, 2, {1, 2, E}, 1},
      {{1, E, 2}, 9, {1, 2, E}, 2},
      {{1, 2}, 5, {1, 2}, 1},
      {{1, E}, 0, {1, E}, 0},
  };
  for (auto& c : cases) {
    auto s = set(c.in, c.active);
    chat_tabs_normalize(s);
    expect(s, c.out, c.out_active, "normalize");
  }
}

TEST(ChatTabs, Operations) {
  auto s = chat_tabs_new(std::nullopt, std::nullopt);
  chat_tabs_open_thread(s, 7);
  expect(s, {7}, 0, "fills the empty active tab");
  chat_tabs_open_thread(s, 8);
  expect(s, {7, 8}, 1, "inserted after the active tab");
  // From tab 1 of 2 this wraps to tab 0, so the next thread is inserted between 7 and 8 and not at
  // the end.
  chat_tabs_cycle(s, 1);
  chat_tabs_open_thread(s, 9);
  expect(s, {7, 9, 8}, 1, "inserted after tab 0");
  chat_tabs_open_thread(s, 8);
  expect(s, {7, 9, 8}, 2, "switches back");
  chat_tabs_show_in_active(s, 5);
  expect(s, {7, 9, 5}, 2, "replaces the active tab");
  chat_tabs_new_tab(s);
  expect(s, {7, 9, 5, E}, 3, "new tab");
  // Moves from tab 3 to tab 2, so that new_tab has to activate the empty tab again without adding
  // another.
  chat_tabs_cycle(s, -5);
  chat_tabs_new_tab(s);
  expect(s, {7, 9, 5, E}, 3, "only activates the empty tab");
  chat_tabs_cycle(s, -4);
  expect(s, {7, 9, 5, E}, 3, "-4 wraps to itself");
  s.active = 0;
  chat_tabs_cycle(s, -1);
  expect(s, {7, 9, 5, E}, 3, "-1 from the first wraps to the last");

  // The result is none because the tab was empty, yet the tab is removed, unlike the call with
  // index 5 further down.
  EXPECT_EQ(chat_tabs_close_tab(s, 3), std::nullopt);
  expect(s, {7, 9, 5}, 2, "closing the active last (empty) tab");
  auto t = set({1, 2, 3}, 2);
  EXPECT_EQ(chat_tabs_close_tab(t, 2), 3u);
  expect(t, {1, 2}, 1, "closing the active last tab moves to the new last");
  t = set({1, 2, 3}, 2);
  EXPECT_EQ(chat_tabs_close_tab(t, 0), 1u);
  expect(t, {2, 3}, 1, "closing before the active keeps the same tab");
  EXPECT_EQ(chat_tabs_close_tab(t, 5), std::nullopt);
  expect(t, {2, 3}, 1, "past the end changes nothing");
  t = set({2}, 0);
  // The set may not stay empty, so normalizing puts an empty tab in place of the closed one.
  EXPECT_EQ(chat_tabs_close_tab(t, 0), 2u);
  expect(t, {E}, 0, "closing the only tab");
  t = set({1, 2, 3, E}, 3);
  EXPECT_EQ(chat_tabs_close_others(t, 1), (std::vector<std::uint64_t>{1, 3}));
  expect(t, {2}, 0, "close others");
  EXPECT_TRUE(chat_tabs_close_others(t, 4).empty());
}

TEST(ChatTabs, CleanUps) {
  Workspace local{"w1", "One"}, local2{"w2", "Two"};
  std::vector<Workspace> workspaces{local, local2};
  Thread moved, stays, member;
  moved.id = 1;
  moved.workspace = "w2";
  stays.id = 2;
  stays.workspace = "w1";
  member.id = 3;
  member.member_of = 2;
  std::vector<Thread> threads{moved, stays, member};
  // Thread 4 is in no thread list, and only the first set gets a workspace.
  std::vector<TabSet> sets{set({1, 2, 4}, 0), set({1, 3}, 1)};
  sets[0].workspace = "w1";
  chat_tabs_prune_deleted_threads(sets, threads, workspaces);
  expect(sets[0], {2, 4}, 0, "moved thread gone, unknown thread 4 stays");
  expect(sets[1], {1, 3}, 1, "sets without a workspace are left alone");
  chat_tabs_drop_member_threads(sets, threads);
  // Thread 3 was the active last tab, so active moves from 1 to 0.
  expect(sets[1], {1}, 0, "member tabs dropped");
  auto value = base::codec::to_json(sets[1]);
  EXPECT_EQ(*value, R"({"project":null,"workspace":null,"tabs":[1],"active":0})");
  // Reading does not normalize: the empty tab stays in front until an operation tidies the set.
  auto back = base::codec::from_json<TabSet>(R"({"project":"/p","workspace":"w","tabs":[null,4],"active":1})");
  ASSERT_TRUE(back.ok());
  expect(*back, {E, 4}, 1, "read");
}

}  // namespace
}  // namespace mirvane::core
