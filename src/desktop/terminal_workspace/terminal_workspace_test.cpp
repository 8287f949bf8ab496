// The terminal workspace model over a real app database in a test home:
// operations with their views, focus, kills and saves; saves that keep
// another writer's change; reloads that adopt other writers' layouts but
// never one read before the latest change; session records on the panes.
#include "desktop/terminal_workspace/terminal_workspace.h"

#include "desktop/terminal_workspace/terminal_workspace_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>

namespace mirvane::desktop {

void PrintTo(const TerminalLocation& at, std::ostream* out) {
  *out << (at.device ? *at.device : "this computer") << ":" << (at.folder ? at.folder->string() : "no folder");
}

namespace {

using core::SplitAxis;

TEST_F(TerminalWorkspaceModel, PanesTabsAndClosedTabsWithTheirViewsKillsAndSaves) {
  auto ws = make();
  EXPECT_EQ(ws->active_tab(), nullptr) << "construction makes no page";
  ws->ensure_page();
  ASSERT_NE(ws->active_tab(), nullptr);
  const std::string first = ws->active_tab()->focused_pane;
  EXPECT_EQ(host_.views, std::vector<std::string>{first});
  EXPECT_EQ(host_.focus, first);
  drain();
  EXPECT_EQ(tab_of(core::TerminalWorkspaceStore::load()).focused_pane, first) << "a new page is saved at once";

  ws->split_active_pane(SplitAxis::horizontal);
  const std::string second = ws->active_tab()->focused_pane;
  EXPECT_NE(second, first);
  EXPECT_EQ(ws->active_tab()->root.leaf_ids(), (std::vector<std::string>{first, second}));
  EXPECT_EQ(host_.views.back(), second);
  EXPECT_EQ(host_.focus, second);

  // Zoom and focus moves: a zoom follows the focus by offset; no neighbour
  // above the top row.
  ws->toggle_zoom();
  EXPECT_EQ(ws->active_tab()->zoomed_pane, second);
  ws->focus_pane_by_offset(1);
  EXPECT_EQ(ws->active_tab()->focused_pane, first);
  EXPECT_EQ(ws->active_tab()->zoomed_pane, first);
  ws->toggle_zoom();
  EXPECT_FALSE(ws->active_tab()->zoomed_pane);
  ws->focus_pane_in_direction(core::PaneDirection::Up);
  EXPECT_EQ(ws->active_tab()->focused_pane, first);
  ws->focus_pane_in_direction(core::PaneDirection::Right);
  EXPECT_EQ(ws->active_tab()->focused_pane, second);
  EXPECT_TRUE(ws->save_pending()) << "focus and zoom changes are debounced";
  ws->save_layout();
  EXPECT_FALSE(ws->save_pending());
  EXPECT_FALSE(host_.debouncing);
  drain();
  EXPECT_EQ(tab_of(core::TerminalWorkspaceStore::load()).focused_pane, second);

  // An ended shell starts again in a new terminal of the same pane.
  ws->terminal_exited(second);
  EXPECT_TRUE(ws->pane_terminals().at(second).exited);
  ws->restart_pane_shell(second);
  EXPECT_EQ(host_.dropped, std::vector<std::string>{second});
  EXPECT_EQ(host_.restarted, std::vector<std::string>{second});
  EXPECT_FALSE(ws->pane_terminals().at(second).exited);
  EXPECT_TRUE(host_.killed.empty()) << "a restart keeps the session";
  host_.dropped.clear();

  // Closing the focused pane drops its view and kills its session.
  ws->close_focused_pane();
  EXPECT_EQ(host_.dropped, std::vector<std::string>{second});
  EXPECT_EQ(host_.killed, std::vector<std::string>{second});
  EXPECT_EQ(ws->active_tab()->root.leaf_ids(), std::vector<std::string>{first});
  EXPECT_FALSE(ws->pane_terminals().contains(second));

  // The only tab closed: a fresh tab takes its place, the closed one can
  // come back with new ids.
  const std::string page_id = ws->active_page()->id;
  ws->close_tab();
  ASSERT_EQ(ws->active_page()->tabs.size(), 1u);
  EXPECT_NE(ws->active_tab()->focused_pane, first);
  EXPECT_EQ(host_.killed.back(), first);
  ASSERT_EQ(ws->closed_tabs().size(), 1u);
  EXPECT_EQ(ws->closed_tabs()[0].page_id, page_id);
  ws->reopen_closed_tab();
  ASSERT_EQ(ws->active_page()->tabs.size(), 2u);
  EXPECT_EQ(ws->active_page()->active_tab, 1u);
  EXPECT_TRUE(ws->closed_tabs().empty());
  EXPECT_NE(ws->active_tab()->focused_pane, first);
  EXPECT_EQ(host_.views.back(), ws->active_tab()->focused_pane);
  ws->reopen_closed_tab();
  EXPECT_EQ(ws->active_page()->tabs.size(), 2u) << "nothing left to reopen";

  // Twenty closed tabs are kept, the oldest goes first.
  for (int i = 0; i < 22; ++i) ws->new_tab_in_active_page();
  for (int i = 0; i < 22; ++i) ws->close_tab();
  EXPECT_EQ(ws->closed_tabs().size(), 20u);
  drain();
  const auto stored = core::TerminalWorkspaceStore::load();
  EXPECT_EQ(stored, ws->store()) << "every change reached the database";
}

TEST_F(TerminalWorkspaceModel, ActionsWithoutAPageOrTabAreNoOpsButNewPageAlwaysWorks) {
  auto ws = make();
  ws->close_tab();
  ws->close_focused_pane();
  ws->toggle_zoom();
  ws->equalize_panes();
  ws->focus_pane_by_offset(1);
  ws->select_tab(3);
  ws->reopen_closed_tab();
  EXPECT_EQ(ws->active_page(), nullptr);
  EXPECT_TRUE(host_.views.empty());
  // A single leaf has no zoom, and a focus naming no pane changes nothing.
  ws->add_page(std::nullopt);
  ASSERT_NE(ws->active_tab(), nullptr);
  const int redraws = host_.redraws;
  ws->toggle_zoom();
  ws->focus_pane("no-such-pane");
  EXPECT_FALSE(ws->active_tab()->zoomed_pane);
  EXPECT_EQ(host_.redraws, redraws);
  ws->set_split_ratio("no-such-split", std::nanf(""));
  EXPECT_EQ(host_.redraws, redraws);
}

TEST_F(TerminalWorkspaceModel, APaneSplitOpensInThePagesFolderElseAnExistingHome) {
  auto ws = make();
  ws->split_pane("no-page-yet", SplitAxis::horizontal);
  EXPECT_EQ(ws->active_page(), nullptr) << "splitting a pane makes no page";
  EXPECT_TRUE(host_.views.empty());

  // The test's home folder (HOME) is not there yet: no folder is offered.
  const auto home = home_.user();
  std::filesystem::remove_all(home);
  ws->add_page(std::nullopt);
  EXPECT_EQ(ws->active_page()->cwd, std::nullopt);
  const std::string first = ws->active_tab()->focused_pane;
  ws->split_pane(first, SplitAxis::horizontal);
  const std::string second = ws->active_tab()->focused_pane;
  ASSERT_NE(second, first);
  EXPECT_EQ(ws->active_tab()->root.leaf_cwd(second), std::nullopt);
  // Once it is, a pane without a folder opens there.
  std::filesystem::create_directories(home);
  ws->split_pane(second, SplitAxis::vertical);
  const std::string third = ws->active_tab()->focused_pane;
  ASSERT_NE(third, second);
  EXPECT_EQ(ws->active_tab()->root.leaf_cwd(third), home);

  // A terminal that cannot start says why in its pane.
  host_.refuse = true;
  ws->split_pane(third, SplitAxis::horizontal);
  const std::string fourth = ws->active_tab()->focused_pane;
  ASSERT_NE(fourth, third);
  const auto it = ws->pane_terminals().find(fourth);
  ASSERT_NE(it, ws->pane_terminals().end());
  EXPECT_EQ(it->second.failure, "Failed to start a shell: no pseudo terminal left");
}

// Where the active terminal stands: the active tab's focused pane's folder,
// else the page's; with neither, this computer's workspace falls back to
// its own folder and then the home folder while each is a folder, and a
// device's workspace to its own folder as given.
TEST_F(TerminalWorkspaceModel, TheActiveLocationIsTheFocusedPanesFolderElseThePagesElseAFallback) {
  namespace fs = std::filesystem;
  const fs::path project = home_.root() / "proj", a = home_.root() / "a", b = home_.root() / "b";
  fs::create_directories(project);
  const fs::path home = home_.user();
  fs::create_directories(home);
  auto ws = std::make_unique<TerminalWorkspace>(core::TerminalLayoutHolder::load(), std::nullopt, project, host_,
                                                runner(), [this] { return sessions_; });
  using At = TerminalLocation;
  EXPECT_EQ(ws->active_location(), (At{std::nullopt, project})) << "no page: the workspace's folder";
  fs::remove_all(project);
  EXPECT_EQ(ws->active_location(), (At{std::nullopt, home})) << "its folder gone: the home folder";
  fs::remove_all(home);
  EXPECT_EQ(ws->active_location(), (At{std::nullopt, std::nullopt})) << "neither is there";

  // A page and a pane of no folder: still the fallback.
  const std::string page = ws->add_page(std::nullopt);
  const std::string first = ws->active_tab()->focused_pane;
  ASSERT_EQ(ws->active_page()->cwd, std::nullopt);
  EXPECT_EQ(ws->active_location(), (At{std::nullopt, std::nullopt}));
  ws->set_page_folder(page, b);
  EXPECT_EQ(ws->active_location(), (At{std::nullopt, b})) << "the page's folder";
  // The second pane starts in the page's folder and keeps it when the page
  // moves on.
  ws->split_pane(first, core::SplitAxis::horizontal);
  ASSERT_NE(ws->active_tab()->focused_pane, first);
  ws->set_page_folder(page, a);
  EXPECT_EQ(ws->active_location(), (At{std::nullopt, b})) << "the focused pane's folder";
  ws->focus_pane(first);
  EXPECT_EQ(ws->active_location(), (At{std::nullopt, a})) << "a pane of no folder: the page's";
  ws->set_page_folder(page, std::nullopt);
  fs::create_directories(project);
  EXPECT_EQ(ws->active_location(), (At{std::nullopt, project})) << "neither: the workspace's folder";

  // Another device's workspace: its device, its own folder or none.
  TerminalDevice device;
  device.id = "laptop";
  auto remote = make_on(device, "remote-ws");
  EXPECT_EQ(remote->active_location(), (At{"laptop", std::nullopt}));
  remote->add_page(fs::path("/srv/app"));
  EXPECT_EQ(remote->active_location(), (At{"laptop", fs::path("/srv/app")}));
}

TEST_F(TerminalWorkspaceModel, FloatingPanesMoveWithinTheAreaMinimizeAndDock) {
  auto ws = make();
  ws->ensure_page();
  const std::string first = ws->active_tab()->focused_pane;
  ws->float_pane(first);
  EXPECT_FALSE(ws->active_tab()->floating(first)) << "the only tiled pane does not float";
  ws->split_active_pane(SplitAxis::horizontal);
  const std::string second = ws->active_tab()->focused_pane;
  ws->float_pane(second);
  ASSERT_TRUE(ws->active_tab()->floating(second));
  EXPECT_EQ(host_.focus, second);
  struct Case {
    float x, y, w, h;
    core::PaneRect want;
  };
  const float nan = std::nanf("");
  for (const Case& c : {Case{0.9f, 0.9f, 0.5f, 0.5f, {0.5f, 0.5f, 0.5f, 0.5f}},
                        Case{nan, -3.f, nan, 9.f, {0.f, 0.f, 0.24f, 0.94f}}}) {
    ws->resize_floating_pane(second, c.w, c.h);
    ws->move_floating_pane(second, c.x, c.y);
    const core::FloatingPane* f = ws->active_tab()->floating(second);
    ASSERT_TRUE(f);
    EXPECT_EQ((core::PaneRect{f->x, f->y, f->width, f->height}), c.want);
  }
  EXPECT_TRUE(ws->save_pending()) << "drags are debounced";
  ws->set_floating_minimized(second, true);
  EXPECT_EQ(ws->active_tab()->focused_pane, first) << "a minimized pane passes its focus on";
  ws->set_floating_minimized(second, false);
  EXPECT_EQ(ws->active_tab()->focused_pane, second);
  ws->dock_floating_pane(second);
  EXPECT_FALSE(ws->active_tab()->floating(second));
  EXPECT_EQ(ws->active_tab()->root.leaf_ids(), (std::vector<std::string>{first, second}));
  drain();
  EXPECT_EQ(core::TerminalWorkspaceStore::load(), ws->store());
}

TEST_F(TerminalWorkspaceModel, SavesKeepAnotherWritersPageAndReloadsAdoptOnlyCurrentLayouts) {
  auto ws = make();
  ws->ensure_page();
  drain();
  // Another writer (the command line) adds a page while we split.
  std::string theirs;
  ASSERT_TRUE(core::TerminalWorkspaceStore::update([&](core::TerminalWorkspaceStore& s) {
                theirs = s.workspace_mut().add_page(std::string("cli"), std::nullopt);
                return true;
              }).ok());
  const std::string split_page = ws->active_page()->id;
  ws->split_active_pane(SplitAxis::vertical);
  const std::string gone = ws->active_tab()->focused_pane;
  drain();
  auto stored = core::TerminalWorkspaceStore::load();
  ASSERT_NE(stored.workspace(std::nullopt)->page(theirs), nullptr) << "their page survives our save";
  EXPECT_EQ(ws->store(), stored) << "the merged layout is taken";

  // A reload started before a change adopts nothing, even when the stored
  // layout differs.
  bool removed = false;
  ASSERT_TRUE(core::TerminalWorkspaceStore::update([&](core::TerminalWorkspaceStore& s) {
                for (auto& tab : s.workspace_mut().page(split_page)->tabs)
                  if (tab.contains_pane(gone)) removed = tab.close_pane(gone);
                return removed;
              }).ok());
  ASSERT_TRUE(removed);
  auto holds = [&](const std::string& pane) {
    for (const auto& page : ws->shown()->pages)
      for (const auto& id : page.pane_ids())
        if (id == pane) return true;
    return false;
  };
  ws->sync_once();
  ws->sync_once();  // one at a time
  ASSERT_EQ(queued_.size(), 1u);
  ws->new_tab_in_active_page();  // a change after the read began, saved at once
  ASSERT_EQ(queued_.size(), 2u);
  run_one();
  EXPECT_TRUE(holds(gone)) << "the reload read before the change adopts nothing";
  EXPECT_TRUE(host_.dropped.empty());

  // The save merges their removal in (we left that tab alone): the pane's
  // view goes, its session is the other writer's to end.
  run_one();
  EXPECT_FALSE(holds(gone));
  EXPECT_EQ(host_.dropped, std::vector<std::string>{gone});
  EXPECT_TRUE(std::find(host_.killed.begin(), host_.killed.end(), gone) == host_.killed.end());
  EXPECT_EQ(ws->store(), core::TerminalWorkspaceStore::load());

  ws->select_page(split_page);
  core::MuxMeta meta;
  meta.id = ws->active_tab()->focused_pane;
  meta.title = "claude code";
  meta.status = "thinking";
  meta.status_kind = "working";
  sessions_ = {meta};
  ws->sync_once();
  drain();
  const PaneTerminal& t = ws->pane_terminals().at(meta.id);
  EXPECT_EQ(t.title, "claude code");
  EXPECT_EQ(t.status_kind, "working");
  EXPECT_EQ(ws->pane_label(meta.id).title, "claude code");
  // A record without a status clears it; one without an agent keeps it.
  ws->terminal_title_changed(meta.id, "codex");
  EXPECT_EQ(ws->pane_terminals().at(meta.id).agent, "codex");
  meta.status.reset();
  meta.status_kind.reset();
  ws->terminal_meta_changed(meta.id, meta);
  EXPECT_FALSE(ws->pane_terminals().at(meta.id).status_kind);
  EXPECT_EQ(ws->pane_terminals().at(meta.id).agent, "codex");
}

}  // namespace
}  // namespace mirvane::desktop
