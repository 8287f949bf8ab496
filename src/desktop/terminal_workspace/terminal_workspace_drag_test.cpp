// Drags over recorded bounds (zones, reordering thresholds, clamps, 1 px
// items), the tab and page menu operations, renames, and what tabs and
// pages show of their panes.
#include "desktop/terminal_workspace/terminal_workspace.h"

#include "desktop/terminal_workspace/terminal_workspace_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirvane::desktop {
namespace {

using core::PaneDropZone;
using core::SplitAxis;

// The table covers one point in each band, the border value, ties, points outside the pane and
// NaN.
TEST(PaneDropZone, EdgesWithinATwentyEightPercentBandCentreElsewhereTiesToLeftAndRight) {
  struct Case {
    double fx, fy;
    PaneDropZone want;
  };
  // (0.25, 0.25) is equally near left and top, and (0.75, 0.25) equally near right and top; the
  // horizontal side wins both. (-4, 9) is clamped to the bottom-left corner, also a tie, and gives
  // Left. 0.28 is the first value that is no longer an edge.
  for (const Case& c : {Case{0.10, 0.50, PaneDropZone::Left}, Case{0.50, 0.50, PaneDropZone::Center},
                        Case{0.70, 0.50, PaneDropZone::Center}, Case{0.75, 0.50, PaneDropZone::Right},
                        Case{0.05, 0.02, PaneDropZone::Top}, Case{0.25, 0.25, PaneDropZone::Left},
                        Case{0.75, 0.25, PaneDropZone::Right}, Case{0.50, 0.90, PaneDropZone::Bottom},
                        Case{0.28, 0.50, PaneDropZone::Center}, Case{-4.0, 9.0, PaneDropZone::Left},
                        Case{std::nan(""), 0.5, PaneDropZone::Left}})
    EXPECT_EQ(pane_drop_zone(c.fx, c.fy), c.want) << c.fx << "," << c.fy;
}

// Bounds are recorded by hand because nothing is drawn here. They are not recorded again after a
// move, so later steps still see the tabs' first positions.
TEST_F(TerminalWorkspaceModel, TabsAndPagesReorderOnlyPastTheirThresholdsAndSaveOnDrop) {
  auto ws = make();
  ws->ensure_page();
  ws->new_tab_in_active_page();
  ws->new_tab_in_active_page();
  drain();
  const std::string page = ws->active_page()->id;
  std::vector<std::string> ids;
  for (const auto& t : ws->active_page()->tabs) ids.push_back(t.id);
  // Three tabs 100 px wide, with centres at 50, 150 and 250.
  for (size_t i = 0; i < ids.size(); ++i) ws->record_tab_bounds(ids[i], ItemBounds{100.0 * i, 0, 100, 28});
  ws->select_tab(2);
  // Clears the save that the setup left waiting, so that save_pending() below speaks only of the
  // drag.
  ws->save_layout();
  drain();
  // The first tab dragged right: the second tab's centre is 150.
  ws->drag_tab_to(page, ids[0], 153);
  EXPECT_EQ(ws->drag_markers().tab, ids[0]);
  EXPECT_EQ(ws->active_page()->tabs[0].id, ids[0]) << "exactly centre + 3 does not move it";
  EXPECT_FALSE(ws->save_pending());
  // 254 is past 150 + 3 and 250 + 3, so the first tab goes from index 0 to 2 in one step.
  ws->drag_tab_to(page, ids[0], 254);
  EXPECT_EQ(ws->active_page()->tabs[2].id, ids[0]) << "the rightmost passed tab wins";
  EXPECT_EQ(ws->active_tab()->id, ids[2]) << "the active tab stays active";
  EXPECT_TRUE(ws->save_pending());
  // x = 0 lies left of every centre, so a lookup that ignored the unknown page would show up as a
  // move back to the front.
  ws->drag_tab_to(page, "no-such-tab", 0);
  ws->drag_tab_to("no-such-page", ids[0], 0);
  EXPECT_EQ(ws->active_page()->tabs[2].id, ids[0]);
  ws->finish_tab_drag();
  EXPECT_FALSE(ws->drag_markers().tab);
  drain();
  // The store is written by queued work, so it can be compared with the loaded one only after
  // drain().
  EXPECT_EQ(core::TerminalWorkspaceStore::load(), ws->store());

  // Pages: rows 30 high; the middle of the second is 45.
  const std::string second = ws->add_page(std::nullopt);
  ws->record_page_row_bounds(page, ItemBounds{0, 0, 200, 30});
  ws->record_page_row_bounds(second, ItemBounds{0, 30, 200, 30});
  // The first row's middle is 15 and the test is y < 13, so 13 does nothing and 12 moves the page
  // up.
  ws->drag_page_to(second, 13);
  EXPECT_EQ(ws->shown()->pages[1].id, second) << "within 2 px of a row's middle nothing moves";
  ws->drag_page_to(second, 12);
  EXPECT_EQ(ws->shown()->pages[0].id, second);
  EXPECT_EQ(ws->drag_markers().page, second);
  ws->clear_drag_markers(true);
  EXPECT_EQ(ws->drag_markers().page, second) << "markers stay while a drag is under way";
  ws->clear_drag_markers(false);
  EXPECT_FALSE(ws->drag_markers().page);
}

// One pane is followed through a swap inside its tab, a move to a new tab and a move back, with
// the refused moves checked in between.
TEST_F(TerminalWorkspaceModel, PaneDropsSwapOrMoveBesideAndPanesMoveToOtherTabs) {
  auto ws = make();
  ws->ensure_page();
  const std::string a = ws->active_tab()->focused_pane;
  ws->split_active_pane(SplitAxis::horizontal);
  const std::string b = ws->active_tab()->focused_pane;
  // Two cards side by side, so x up to 100 is over the first pane and beyond that over the second.
  ws->record_pane_bounds(a, ItemBounds{0, 0, 100, 100});
  ws->record_pane_bounds(b, ItemBounds{100, 0, 100, 100});
  const int redraws = host_.redraws;
  ws->update_pane_drop_target(a, 50, 50);
  EXPECT_FALSE(ws->drag_markers().drop_target) << "a pane over its own card is no target";
  EXPECT_EQ(ws->drag_markers().pane, a);
  // (150, 50) is the middle of the second card: both fractions are 0.5, which is the centre zone.
  ws->update_pane_drop_target(a, 150, 50);
  ASSERT_TRUE(ws->drag_markers().drop_target);
  EXPECT_EQ(*ws->drag_markers().drop_target, (PaneDropTarget{b, PaneDropZone::Center}));
  const int after = host_.redraws;
  EXPECT_GT(after, redraws);
  ws->update_pane_drop_target(a, 151, 52);
  EXPECT_EQ(host_.redraws, after) << "moving inside one zone does not redraw";
  // Kept to show that a swap exchanges the panes but leaves the split as it was.
  const float ratio = ws->active_tab()->root.ratio;
  ws->drop_pane(a);
  EXPECT_EQ(ws->active_tab()->root.leaf_ids(), (std::vector<std::string>{b, a})) << "the centre swaps";
  EXPECT_EQ(ws->active_tab()->root.ratio, ratio);
  EXPECT_EQ(ws->active_tab()->focused_pane, a);
  EXPECT_FALSE(ws->drag_markers().drop_target);

  // A 1 px pane is never a target; a drop without a target changes nothing.
  ws->record_pane_bounds(b, ItemBounds{100, 0, 1, 100});
  // The point lies inside the narrow pane and would count as its centre, so only the size check
  // can reject it.
  ws->update_pane_drop_target(a, 100.5, 50);
  EXPECT_FALSE(ws->drag_markers().drop_target);
  const auto before = ws->store();
  ws->drop_pane(a);
  EXPECT_EQ(ws->store(), before);

  // Into a new tab of the page, then back into the first tab.
  const std::string page = ws->active_page()->id;
  const std::string first_tab = ws->active_tab()->id;
  // No target tab means a new one, which becomes the active tab and holds just this pane.
  ws->move_pane_to_page(page, first_tab, a, page, std::nullopt);
  ASSERT_EQ(ws->active_page()->tabs.size(), 2u);
  EXPECT_EQ(ws->active_tab()->root.leaf_ids(), std::vector<std::string>{a});
  EXPECT_TRUE(host_.killed.empty()) << "a moved pane keeps its session";
  const std::string new_tab = ws->active_tab()->id;
  const auto moved = ws->store();
  // Here source and target page are the same and the tab has a single pane, the case that returns
  // before anything is moved.
  ws->move_pane_to_page(page, new_tab, a, page, std::nullopt);
  EXPECT_EQ(ws->store(), moved) << "the only pane of a tab makes no new tab of its own page";
  // Neither a move into the pane's own tab nor one to an unknown page may change the store.
  ws->move_pane_to_page(page, new_tab, a, page, new_tab);
  ws->move_pane_to_page(page, new_tab, a, "no-such-page", std::nullopt);
  EXPECT_EQ(ws->store(), moved);
  // The tab that loses its only pane goes away, so the page is back to one tab with both panes.
  ws->move_pane_to_page(page, new_tab, a, page, first_tab);
  ASSERT_EQ(ws->active_page()->tabs.size(), 1u);
  EXPECT_EQ(ws->active_tab()->pane_ids().size(), 2u);
  drain();
  EXPECT_EQ(core::TerminalWorkspaceStore::load(), ws->store());
}

// Covers the split gutter first and then a floating pane, each without bounds, with normal bounds
// and with the pointer far outside.
TEST_F(TerminalWorkspaceModel, GutterAndFloatingDragsClampToTheirBoundsAndIgnoreOnePixelAreas) {
  auto ws = make();
  ws->ensure_page();
  ws->split_active_pane(SplitAxis::vertical);
  const std::string split = ws->active_tab()->root.id;
  ws->drag_split_to(split, SplitAxis::vertical, 0, 50);
  EXPECT_EQ(ws->active_tab()->root.ratio, 0.5f) << "no recorded bounds: no move";
  ws->record_split_bounds(split, ItemBounds{0, 0, 200, 1});
  // Without the size check 0.9 / 1 would be a valid ratio of 0.9 and would move the gutter.
  ws->drag_split_to(split, SplitAxis::vertical, 0, 0.9);
  EXPECT_EQ(ws->active_tab()->root.ratio, 0.5f) << "a 1 px area does not react";
  ws->record_split_bounds(split, ItemBounds{0, 100, 200, 400});
  // (900 - 100) / 400 is 2.0 and ends at the upper limit 0.85; y = 0 gives -0.25 and ends at 0.15;
  // y = 300 gives exactly 0.5.
  ws->drag_split_to(split, SplitAxis::vertical, 0, 900);
  EXPECT_FLOAT_EQ(ws->active_tab()->root.ratio, 0.85f);
  ws->drag_split_to(split, SplitAxis::vertical, 0, 0);
  EXPECT_FLOAT_EQ(ws->active_tab()->root.ratio, 0.15f);
  ws->drag_split_to(split, SplitAxis::vertical, 0, 300);
  EXPECT_FLOAT_EQ(ws->active_tab()->root.ratio, 0.5f);
  EXPECT_TRUE(ws->save_pending());
  // Saves and drains first, so that an empty queue after the reset proves that the reset itself
  // queued nothing.
  ws->save_layout();
  drain();
  const int redraws = host_.redraws;
  ws->reset_split_ratio(split);
  EXPECT_EQ(host_.redraws, redraws) << "a reset of a ratio at 0.5 saves nothing";
  EXPECT_TRUE(queued_.empty());

  const std::string pane = ws->active_tab()->focused_pane;
  ws->float_pane(pane);
  // A copy, not a pointer, so it can be compared with the pane after the drag.
  const core::FloatingPane start = *ws->active_tab()->floating(pane);
  ws->drag_floating_pane_to(pane, 0, 0, 50, 50);
  EXPECT_EQ(*ws->active_tab()->floating(pane), start) << "no canvas painted yet: no move";
  ws->record_canvas_bounds(ItemBounds{0, 0, 1000, 1000});
  // x becomes (5000 - 10) / 1000 = 4.99 and is pulled back until the pane's right side meets the
  // canvas; y becomes (-50 - 10) / 1000 = -0.06 and is raised to 0.
  ws->drag_floating_pane_to(pane, 10, 10, 5000, -50);
  const core::FloatingPane* f = ws->active_tab()->floating(pane);
  EXPECT_FLOAT_EQ(f->x, 1 - f->width) << "the pane stops at the edge";
  EXPECT_EQ(f->y, 0.f);

  struct Case {
    float x, width;
    FloatingResizeEdge edge;
    double px;
    float want_x, want_width;
  };
  // The first row grows to the canvas edge: 1 - 0.70 = 0.30. In the other two the right side stays
  // at 0.70, so the pane shrinks to 0.24 with x at 0.46, or grows to 0.70 with x at 0.
  for (const Case& c : {Case{0.70f, 0.25f, FloatingResizeEdge::right, 1000, 0.70f, 0.30f},
                        Case{0.30f, 0.40f, FloatingResizeEdge::left, 900, 0.46f, 0.24f},
                        Case{0.30f, 0.40f, FloatingResizeEdge::left, -100, 0.f, 0.70f}}) {
    // The position is set again after the size, so that a width left by an earlier step cannot
    // keep the pane from its starting x.
    ws->move_floating_pane(pane, c.x, 0.1f);
    ws->resize_floating_pane(pane, c.width, 0.3f);
    ws->move_floating_pane(pane, c.x, 0.1f);
    // y = 500 is passed as well, but the left and right handles do not use it, so the top must
    // stay at 0.1.
    ws->resize_floating_pane_to(pane, c.edge, c.px, 500);
    f = ws->active_tab()->floating(pane);
    EXPECT_NEAR(f->x, c.want_x, 1e-5);
    EXPECT_NEAR(f->width, c.want_width, 1e-5);
    EXPECT_FLOAT_EQ(f->y, 0.1f);
  }
  // The pointer's y is 0.9 of the canvas and the top stays at 0.1, hence a height of 0.8.
  ws->resize_floating_pane_to(pane, FloatingResizeEdge::bottom_left, 100, 900);
  f = ws->active_tab()->floating(pane);
  EXPECT_FLOAT_EQ(f->y, 0.1f) << "the bottom-left handle never moves the top";
  EXPECT_NEAR(f->height, 0.8f, 1e-5);
}

// Closed tabs are counted both in closed_tabs() and, having one pane each, in the killed sessions.
TEST_F(TerminalWorkspaceModel, TabMenuOperationsKeepClosedTabsAndMoveTabsBetweenPages) {
  auto ws = make();
  ws->ensure_page();
  const std::string page = ws->active_page()->id;
  const std::string first_pane = ws->active_tab()->focused_pane;
  // The copy is placed right after its original and becomes active, which the index 1 below
  // checks.
  ws->duplicate_tab(0);
  ASSERT_EQ(ws->active_page()->tabs.size(), 2u);
  EXPECT_EQ(ws->active_page()->active_tab, 1u);
  EXPECT_NE(ws->active_tab()->focused_pane, first_pane) << "the copy gets new panes";
  ws->new_tab_in_active_page();
  ws->new_tab_in_active_page();
  ws->close_tabs_to_right(3);
  EXPECT_EQ(ws->active_page()->tabs.size(), 4u) << "nothing right of the last tab";
  // Tabs 2 and 3 close, the active one among them, so the activity falls back to tab 1.
  ws->close_tabs_to_right(1);
  EXPECT_EQ(ws->active_page()->tabs.size(), 2u);
  EXPECT_EQ(ws->active_page()->active_tab, 1u);
  EXPECT_EQ(ws->closed_tabs().size(), 2u);
  EXPECT_EQ(host_.killed.size(), 2u);
  // Closes the duplicate, the one remaining neighbour, which makes three closed tabs.
  ws->close_other_tabs(0);
  EXPECT_EQ(ws->active_page()->tabs.size(), 1u);
  EXPECT_EQ(ws->active_tab()->focused_pane, first_pane);
  EXPECT_EQ(ws->closed_tabs().size(), 3u);

  const std::string other = ws->add_page(std::nullopt);
  // Adding a page makes it active, so the first page has to be selected again before its tab is
  // read.
  ws->select_page(page);
  const std::string tab = ws->active_tab()->id;
  ws->move_tab_to_page(page, tab, page);
  ws->move_tab_to_page(page, tab, "no-such-page");
  EXPECT_EQ(ws->active_page()->id, page);
  // The moved tab stays active and takes its page with it, so the active page changes too.
  ws->move_tab_to_page(page, tab, other);
  EXPECT_EQ(ws->active_page()->id, other);
  EXPECT_EQ(ws->active_tab()->id, tab);
  EXPECT_EQ(ws->active_tab()->focused_pane, first_pane) << "the tab keeps its panes";
  EXPECT_EQ(ws->shown()->page(page)->tabs.size(), 1u) << "the source page gets a fresh tab";
  drain();
  EXPECT_EQ(core::TerminalWorkspaceStore::load(), ws->store());
}

// The flag of set_rename_text picks the rename being typed into: true for the tab, false for the
// page.
TEST_F(TerminalWorkspaceModel, RenamesCommitTrimmedTextBlankBringsBackTheAutomaticNameEscapeKeepsIt) {
  auto ws = make();
  ws->ensure_page();
  const std::string page = ws->active_page()->id;
  const std::string tab = ws->active_tab()->id;
  ws->begin_tab_rename(page, tab, ws->tab_label(*ws->active_tab()));
  ws->set_rename_text(true, "  build  ");
  ws->finish_tab_rename(true);
  EXPECT_EQ(ws->active_tab()->title, "build");
  EXPECT_EQ(ws->tab_label(*ws->active_tab()), "build");
  ws->begin_tab_rename(page, tab, "build");
  ws->set_rename_text(true, "other");
  ws->finish_tab_rename(false);
  EXPECT_EQ(ws->active_tab()->title, "build") << "a cancel changes nothing";
  ws->begin_tab_rename(page, tab, "build");
  ws->set_rename_text(true, "   ");
  // Blank text committed with true removes the title, so the label is automatic again; the cancel
  // above left the title alone.
  ws->finish_tab_rename(true);
  EXPECT_FALSE(ws->active_tab()->title);

  ws->begin_page_rename(page, ws->page_rename_text(*ws->active_page()));
  ws->set_rename_text(false, " servers ");
  ws->finish_page_rename(true);
  EXPECT_EQ(ws->page_display_title(page, ""), "servers");
  ws->begin_page_rename(page, "servers");
  ws->set_rename_text(false, "");
  // For a page only the mark of a custom name is dropped, while the stored name remains.
  ws->finish_page_rename(true);
  EXPECT_FALSE(ws->active_page()->has_custom_name());
  EXPECT_EQ(ws->active_page()->name, "servers") << "the stored name stays";
  EXPECT_EQ(ws->page_display_title("no-such-page", "fallback"), "fallback");

  ws->begin_page_rename(page, "x");
  // This was the only page, so no active page is left either.
  ws->remove_page(page);
  EXPECT_FALSE(ws->page_rename()) << "deleting a page under rename ends the rename";
  EXPECT_EQ(ws->active_page(), nullptr);
  drain();
  EXPECT_EQ(core::TerminalWorkspaceStore::load(), ws->store());
}

// Four panes in one tab are given agents through their titles and statuses through their session
// records, and the tab and its page are asked what they show.
TEST_F(TerminalWorkspaceModel, TabsAndPagesShowTheirPanesAgentsAndStatuses) {
  auto ws = make();
  ws->ensure_page();
  std::vector<std::string> panes{ws->active_tab()->focused_pane};
  for (int i = 0; i < 3; ++i) {
    ws->split_active_pane(SplitAxis::horizontal);
    panes.push_back(ws->active_tab()->focused_pane);
  }
  const core::TerminalTab& tab = *ws->active_tab();
  // The focus is put on the third pane, which matters below: its agent comes first, and without
  // one the tab lists none.
  ws->focus_pane(panes[2]);
  EXPECT_TRUE(ws->tab_agents(tab).empty());
  ws->terminal_title_changed(panes[0], "codex");
  EXPECT_TRUE(ws->tab_agents(tab).empty()) << "the focused pane runs no agent: the glyph";
  const char* titles[] = {"codex", "gemini", "claude", "codex"};
  for (size_t i = 0; i < panes.size(); ++i) ws->terminal_title_changed(panes[i], titles[i]);
  // The focused pane's claude leads although it is third, and the second codex is not repeated.
  EXPECT_EQ(ws->tab_agents(tab), (std::vector<std::string>{"claude", "codex", "gemini"}));

  EXPECT_FALSE(ws->tab_status(tab));
  EXPECT_FALSE(ws->page_status(*ws->active_page()));
  // Feeds a session record that carries only an id and a status, as the kind text alone is under
  // test.
  auto status = [&](const std::string& id, const char* kind) {
    core::MuxMeta m;
    m.id = id;
    m.status_kind = kind;
    ws->terminal_meta_changed(id, m);
  };
  status(panes[0], "done");
  status(panes[1], "error");
  EXPECT_FALSE(ws->tab_status(tab)) << "errors and done are not tab marks";
  // A page does show errors, and here error outranks done.
  EXPECT_EQ(ws->page_status(*ws->active_page()), "error");
  status(panes[2], "working");
  EXPECT_EQ(ws->tab_status(tab), "working");
  status(panes[3], "waiting");
  EXPECT_EQ(ws->tab_status(tab), "waiting");
  // Now all four kinds are present and waiting wins. Once it is misspelled below, working comes
  // next, ahead of error.
  EXPECT_EQ(ws->page_status(*ws->active_page()), "waiting");
  status(panes[3], "Waiting");
  EXPECT_EQ(ws->page_status(*ws->active_page()), "working") << "statuses compare exactly";

  core::TerminalTab blank = tab;
  blank.title = "   ";
  EXPECT_EQ(ws->tab_label(blank), ws->tab_label(tab)) << "a blank title is no title";
  // A title with text is shown as stored, spaces included; the trimming seen in the rename test
  // belongs to the rename.
  blank.title = " lead ";
  EXPECT_EQ(ws->tab_label(blank), " lead ");
}

}  // namespace
}  // namespace mirvane::desktop

namespace mirvane::desktop {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in PaneLabel's own
// namespace rather than the unnamed one. It makes a failed comparison print both texts.
void PrintTo(const PaneLabel& l, std::ostream* os) { *os << l.title << " | " << l.detail.value_or("(none)"); }

namespace {

// Each row gives a pane a title and perhaps an agent, and expects the label's two parts.
TEST_F(TerminalWorkspaceModel, PaneLabelsNameTheAgentTheProgramOrTheShellWithTheFolderAsDetail) {
  auto ws = make();
  ws->ensure_page();
  // Asked for at run time, since the default shell differs between machines.
  const std::string shell = core::default_shell_name();
  struct Case {
    std::optional<std::string> agent;  // set through a session record
    std::string title;
    PaneLabel want;
  };
  // Without an agent, a title that is only a prompt gives the shell and its folder, while a
  // command is shown itself. With one, the bare program name or the program with just a flag gives
  // the agent's name, but further words keep the title. An unknown agent is called "Agent", and
  // the last row, whose title already ends in the folder, expects no detail.
  const Case cases[] = {
      {std::nullopt, "me@box: ~/dev/app", {shell, "~/dev/app"}},
      {std::nullopt, "npm run dev", {"npm run dev", "~"}},
      {std::nullopt, shell, {shell, "~"}},
      {std::string("claude"), "claude", {"Claude Code", "~"}},
      {std::string("claude"), "claude --resume", {"Claude Code", "~"}},
      {std::string("claude"), "claude fix the login", {"claude fix the login", "~"}},
      {std::string("antigravity"), "/usr/local/bin/agy", {"Antigravity", "/usr/local/bin/agy"}},
      {std::string("mystery"), "mystery", {"Agent", "~"}},
      {std::string("codex"), "codex in ~", {"codex in ~", std::nullopt}},
  };
  for (const Case& c : cases) {
    // A new tab for each row gives a pane without a title or agent from the row before.
    ws->new_tab_in_active_page();
    const std::string pane = ws->active_tab()->focused_pane;
    core::MuxMeta meta;
    meta.id = pane;
    meta.title = c.title;
    meta.agent = c.agent;
    ws->terminal_meta_changed(pane, meta);
    ws->terminal_title_changed(pane, c.title);
    EXPECT_EQ(ws->pane_label(pane), c.want) << c.title;
  }
  EXPECT_EQ(agent_title_name("kilocode"), "Kilo Code");
  EXPECT_TRUE(is_agent_program("cursor", "cursor-agent"));
  // An id that is not a known agent still matches a program of the same name.
  EXPECT_TRUE(is_agent_program("someone", "someone"));
}

}  // namespace
}  // namespace mirvane::desktop
