/*
 * Checks how pages are added, named and made active, and how normalizing repairs inconsistent
 * state. The tests damage the public fields directly, then call the repairing methods and compare
 * the result.
 */
#include "core/terminal_model/terminal_pages.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using P = std::filesystem::path;

// Covers a name that needs trimming, one that is blank and one that is missing; the last two must
// give the shell's name and count as automatic.
TEST(TerminalPages, AddPageNamesItAndMakesItActive) {
  struct Case {
    std::optional<std::string> name;
    std::string shown;
    bool custom;
  };
  const std::vector<Case> cases = {
      {"  Build \t", "Build", true},
      {"   ", default_shell_name(), false},
      {std::nullopt, default_shell_name(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    WorkspaceTerminals ws;
    // An earlier page is already active, so the check below shows that the second add_page really
    // moves the choice.
    ws.add_page("first", std::nullopt);
    const std::string id = ws.add_page(c.name, P("/w"));
    ASSERT_EQ(ws.pages.size(), 2u);
    EXPECT_EQ(ws.active_page, id);
    TerminalPage* page = ws.page(id);
    ASSERT_TRUE(page);
    EXPECT_EQ(ws.active_page_mut(), page);
    EXPECT_EQ(page->name, c.shown);
    EXPECT_EQ(page->custom_name, c.custom);
    EXPECT_EQ(page->cwd, P("/w"));
    ASSERT_EQ(page->tabs.size(), 1u);
    const TerminalTab& tab = page->tabs[0];
    EXPECT_TRUE(tab.root.is_leaf());
    EXPECT_EQ(tab.root.cwd, P("/w"));
    // A new tab focuses its single pane, while page, tab and pane each carry an id of their own.
    EXPECT_EQ(tab.focused_pane, tab.root.id);
    EXPECT_NE(tab.id, tab.root.id);
    EXPECT_NE(page->id, tab.id);
  }
  EXPECT_FALSE(default_shell_name().empty());
}

TEST(TerminalPages, EnsureActivePageAndNormalize) {
  WorkspaceTerminals empty;
  const std::string first = empty.ensure_active_page(P("/a"));
  ASSERT_EQ(empty.pages.size(), 1u);
  EXPECT_EQ(empty.pages[0].cwd, P("/a"));
  EXPECT_EQ(empty.ensure_active_page(P("/b")), first);  // the folder only matters for a first page
  EXPECT_EQ(empty.pages.size(), 1u);

  WorkspaceTerminals ws;
  ws.add_page("one", std::nullopt);
  ws.add_page("two", P("/two"));
  // An id that names no page makes the lookup give null until ensure_active_page falls back to the
  // first page.
  ws.active_page = "gone";
  TerminalPage& two = ws.pages[1];
  two.tabs.clear();
  two.active_tab = 4;
  ws.pages[0].tabs.push_back(TerminalTab::make(std::nullopt));
  ws.pages[0].tabs.push_back(TerminalTab::make(std::nullopt));
  // The page was made with one tab and gained two, so index 7 must come down to 2.
  ws.pages[0].active_tab = 7;
  EXPECT_EQ(ws.active_page_mut(), nullptr);
  EXPECT_EQ(ws.ensure_active_page(std::nullopt), ws.pages[0].id);
  EXPECT_EQ(ws.pages[0].active_tab, 2u);
  ASSERT_EQ(ws.pages[1].tabs.size(), 1u);  // a page without tabs gains one in its folder
  EXPECT_EQ(ws.pages[1].active_tab, 0u);
  EXPECT_EQ(ws.pages[1].tabs[0].root.cwd, P("/two"));

  // The stale active id outlives the cleared pages, and normalize() has to reset it.
  ws.pages.clear();
  ws.normalize();
  EXPECT_FALSE(ws.active_page);
}

}  // namespace
}  // namespace mirvane::core
