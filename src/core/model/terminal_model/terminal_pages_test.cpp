/*
 * Exercises the page model in memory, from adding pages through moving single panes between them.
 * Each test builds its own `WorkspaceTerminals` or page, changes it through the public calls and
 * then reads the fields directly, so nothing carries over between tests. Inside a test the steps
 * do build on each other: later expectations count on the page order, active page and tab counts
 * left by earlier calls. Generated ids are read back from the model, while hand-built pages get
 * short fixed ids so that order can be compared literally.
 */
#include "core/model/terminal_model/terminal_pages.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using P = std::filesystem::path;

TEST(TerminalPages, AddPageNamesItAndMakesItActive) {
  struct Case {
    std::optional<std::string> name;
    std::string shown;
    bool custom;
  };
  // Trimming covers tabs as well as spaces, and a name of spaces only must end up exactly like no
  // name at all.
  const std::vector<Case> cases = {
      {"  Build \t", "Build", true},
      {"   ", default_shell_name(), false},
      {std::nullopt, default_shell_name(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    WorkspaceTerminals ws;
    // With a page already present and active, the checks below show that the new page takes over
    // as active, not merely that a sole page is active.
    ws.add_page("first", std::nullopt);
    const std::string id = ws.add_page(c.name, P("/w"));
    ASSERT_EQ(ws.pages.size(), 2u);
    EXPECT_EQ(ws.active_page, id);
    TerminalPage* page = ws.page(id);
    ASSERT_TRUE(page);
    // Compares addresses: both lookups must return the element inside `pages`, so that edits
    // through either reach the workspace.
    EXPECT_EQ(ws.active_page_mut(), page);
    EXPECT_EQ(page->name, c.shown);
    EXPECT_EQ(page->custom_name, c.custom);
    EXPECT_EQ(page->cwd, P("/w"));
    ASSERT_EQ(page->tabs.size(), 1u);
    const TerminalTab& tab = page->tabs[0];
    EXPECT_TRUE(tab.root.is_leaf());
    EXPECT_EQ(tab.root.cwd, P("/w"));
    EXPECT_EQ(tab.focused_pane, tab.root.id);
    EXPECT_NE(tab.id, tab.root.id);
    EXPECT_NE(page->id, tab.id);
  }
  // The two automatic cases compare against this value, so an empty default would let them pass
  // with a nameless page.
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
  // Breaks three things at once: an active id that names no page, a page without tabs, and tab
  // indexes past the end. One call to `ensure_active_page` has to repair them all.
  ws.active_page = "gone";
  TerminalPage& two = ws.pages[1];
  two.tabs.clear();
  two.active_tab = 4;
  ws.pages[0].tabs.push_back(TerminalTab::make(std::nullopt));
  ws.pages[0].tabs.push_back(TerminalTab::make(std::nullopt));
  // The page now has three tabs, one from `add_page` and two pushed here, so index 7 must come
  // down to 2.
  ws.pages[0].active_tab = 7;
  // The lookup itself repairs nothing: a stale id gives null until the workspace is normalized.
  EXPECT_EQ(ws.active_page_mut(), nullptr);
  EXPECT_EQ(ws.ensure_active_page(std::nullopt), ws.pages[0].id);
  EXPECT_EQ(ws.pages[0].active_tab, 2u);
  ASSERT_EQ(ws.pages[1].tabs.size(), 1u);  // a page without tabs gains one in its folder
  EXPECT_EQ(ws.pages[1].active_tab, 0u);
  EXPECT_EQ(ws.pages[1].tabs[0].root.cwd, P("/two"));

  // `active_page` still holds the first page's id here, so normalizing has to clear it.
  ws.pages.clear();
  ws.normalize();
  EXPECT_FALSE(ws.active_page);
}

// The flag is overwritten even with none, which leaves the page to be judged by its name alone.
TerminalPage named(const char* id, const char* name, std::optional<bool> custom = std::nullopt) {
  TerminalPage p = TerminalPage::make(name, std::nullopt);
  p.id = id;
  p.custom_name = custom;
  return p;
}

std::vector<std::string> page_ids(const WorkspaceTerminals& ws) {
  std::vector<std::string> out;
  for (const auto& p : ws.pages) out.push_back(p.id);
  return out;
}

TEST(TerminalPages, TabsMoveAndTheActiveTabFollows) {
  TerminalPage page = TerminalPage::make("p", P("/w"));
  EXPECT_FALSE(page.move_tab(0, 1));  // one tab
  page.add_tab();
  EXPECT_EQ(page.add_tab(), 2u);
  EXPECT_EQ(page.tabs[2].root.cwd, P("/w"));
  const std::string active = page.tabs[2].id;
  EXPECT_TRUE(page.move_tab(2, 0));
  EXPECT_EQ(page.tabs[0].id, active);
  EXPECT_EQ(page.active_tab, 0u);
  EXPECT_TRUE(page.move_tab(0, 99));  // clamped to the last place
  EXPECT_EQ(page.tabs[2].id, active);
  EXPECT_EQ(page.active_tab, 2u);
  // 5 is clamped to 2, where the tab already is, so nothing moves and the result is false. In the
  // next check the source index itself is out of range.
  EXPECT_FALSE(page.move_tab(2, 5));
  EXPECT_FALSE(page.move_tab(3, 0));
  EXPECT_EQ(page.pane_ids().size(), 3u);
}

TEST(TerminalPages, RenameDuplicateMoveRemove) {
  WorkspaceTerminals ws;
  ws.pages = {named("a", "Build", true), named("b", "bash"), named("c", "Logs")};
  ws.active_page = "b";

  EXPECT_TRUE(ws.rename_page("a", "  "));
  EXPECT_EQ(ws.page("a")->name, "Build");
  EXPECT_EQ(ws.page("a")->custom_name, false);
  // A real name also turns the chosen flag back on; the copy made below is called "Make copy" only
  // because of that.
  EXPECT_TRUE(ws.rename_page("a", " Make "));
  EXPECT_EQ(ws.page("a")->name, "Make");
  EXPECT_FALSE(ws.rename_page("z", "x"));
  EXPECT_TRUE(ws.set_page_cwd("a", P("/m")));

  auto copy = ws.duplicate_page("a");
  ASSERT_TRUE(copy);
  EXPECT_EQ(page_ids(ws), (std::vector<std::string>{"a", *copy, "b", "c"}));
  EXPECT_EQ(ws.page(*copy)->name, "Make copy");
  EXPECT_EQ(ws.page(*copy)->custom_name, true);
  EXPECT_EQ(ws.page(*copy)->cwd, P("/m"));
  EXPECT_EQ(ws.active_page, copy);
  auto auto_copy = ws.duplicate_page("b");  // an automatic name: the default one
  EXPECT_EQ(ws.page(*auto_copy)->name, default_shell_name());
  EXPECT_EQ(ws.page(*auto_copy)->custom_name, false);
  EXPECT_FALSE(ws.duplicate_page("z"));

  // The order before this is a, copy, b, auto copy, c. Moving c to the front and then removing the
  // auto copy leaves c, a, copy, b, which is why the last check finds a at index 1.
  EXPECT_TRUE(ws.move_page("c", 0));
  EXPECT_FALSE(ws.move_page("c", 0));
  EXPECT_EQ(ws.pages.front().id, "c");
  EXPECT_EQ(ws.active_page, auto_copy);  // reordering keeps the active page

  // Read before the removal, since the page and its tabs are gone afterwards.
  const auto panes = ws.page(*auto_copy)->pane_ids();
  EXPECT_EQ(ws.remove_page(*auto_copy), panes);
  EXPECT_EQ(ws.active_page, "c");  // the first remaining page
  EXPECT_TRUE(ws.remove_page("gone").empty());
  EXPECT_EQ(ws.page_summaries().size(), 4u);
  EXPECT_EQ(ws.page_summaries()[1], (TerminalPageSummary{"a", "Make", P("/m")}));
}

TEST(TerminalPages, MoveTabAndPaneBetweenPages) {
  WorkspaceTerminals ws;
  ws.pages = {named("a", "A"), named("b", "B")};
  TerminalPage& a = *ws.page("a");
  a.add_tab();
  a.active_tab = 1;
  // Ids are copied because the moves below shift and remove tabs, so positions and references into
  // `tabs` do not last.
  const std::string first = a.tabs[0].id, second = a.tabs[1].id;

  EXPECT_FALSE(ws.move_tab_to_page("a", first, "a"));
  EXPECT_FALSE(ws.move_tab_to_page("a", "none", "b"));
  ASSERT_TRUE(ws.move_tab_to_page("a", first, "b"));
  // Tab 0 left while tab 1 was active, so the index drops to 0 to stay on the same tab.
  EXPECT_EQ(ws.page("a")->active_tab, 0u);  // the active tab moved up one place
  EXPECT_EQ(ws.page("a")->tabs[0].id, second);
  EXPECT_EQ(ws.page("b")->tabs.back().id, first);
  EXPECT_EQ(ws.page("b")->active_tab, 1u);
  EXPECT_EQ(ws.active_page, "b");
  // The last tab of a page leaves: the page gets a fresh one.
  ASSERT_TRUE(ws.move_tab_to_page("a", second, "b"));
  ASSERT_EQ(ws.page("a")->tabs.size(), 1u);
  EXPECT_NE(ws.page("a")->tabs[0].id, second);

  // A pane into another page's tab: beside that tab's focused pane.
  TerminalTab& src = ws.page("b")->tabs[1];
  // Page b now holds its own tab, then `first` and `second`, so index 1 is `first`. The split
  // below gives it a second pane.
  const std::string src_tab = src.id;
  const std::string pane = *src.split_focused_pane(SplitAxis::horizontal, std::nullopt);
  const std::string target_tab = ws.page("a")->tabs[0].id;
  const std::string anchor = ws.page("a")->tabs[0].focused_pane;
  EXPECT_FALSE(ws.move_pane("b", src_tab, pane, "b", src_tab));
  EXPECT_FALSE(ws.move_pane("b", src_tab, "none", "a", target_tab));
  ASSERT_TRUE(ws.move_pane("b", src_tab, pane, "a", target_tab));
  EXPECT_EQ(ws.page("a")->tabs[0].root.leaf_ids(), (std::vector<std::string>{anchor, pane}));
  EXPECT_EQ(ws.page("a")->tabs[0].focused_pane, pane);
  EXPECT_EQ(ws.active_page, "a");
  // The only pane of a tab, moved without a target tab on its own page, is refused;
  // to another page it takes its tab along as a new tab there.
  const size_t tabs_before = ws.page("b")->tabs.size();
  // With `pane` gone, the split has collapsed and the tab's root is the remaining pane itself.
  const std::string lone = ws.page("b")->tabs[1].root.id;
  EXPECT_FALSE(ws.move_pane("b", src_tab, lone, "b", std::nullopt));
  ASSERT_TRUE(ws.move_pane("b", src_tab, lone, "a", std::nullopt));
  EXPECT_EQ(ws.page("b")->tabs.size(), tabs_before - 1);
  // The whole node is compared, so the pane must keep its id and arrive as a plain leaf.
  EXPECT_EQ(ws.page("a")->tabs.back().root, PaneNode::leaf(lone));
  EXPECT_EQ(ws.page("a")->active_tab, ws.page("a")->tabs.size() - 1);
}

TEST(TerminalPages, ChosenAndAutomaticNames) {
  struct Case {
    const char* name;
    std::optional<bool> flag;
    std::optional<P> cwd;
    bool custom;
  };
  // Without a flag, matching is case-sensitive: "Terminal 12" is automatic but "terminal 12" is
  // chosen. A name equal to the folder's last part is automatic too, so "app" in /src/app is,
  // while "App" is not. A flag overrules the name either way, as the last row shows.
  const std::vector<Case> cases = {
      {"PowerShell", {}, {}, false}, {"CMD", {}, {}, false},          {" bash ", {}, {}, false},
      {"Terminal 12", {}, {}, false}, {"terminal 12", {}, {}, true},  {"Terminal 12a", {}, {}, true},
      {"Terminal", {}, {}, true},     {"Terminal", {}, P("/src/Terminal"), false},
      {"app", {}, P("/src/app"), false}, {"App", {}, P("/src/app"), true},
      {"Build", false, {}, false},    {"PowerShell", true, {}, true}, {"", {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalPage p = named("p", c.name, c.flag);
    p.cwd = c.cwd;
    EXPECT_EQ(p.has_custom_name(), c.custom);
  }
  // Pages named by default must still read as automatic when their data carries no flag.
  TerminalPage shell = named("p", default_shell_name().c_str());
  EXPECT_FALSE(shell.has_custom_name());
}

}  // namespace
}  // namespace mirvane::core
