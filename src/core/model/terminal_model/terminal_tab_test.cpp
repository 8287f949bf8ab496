/*
 * Exercises the pane tree and the tab built on it by building small trees, applying one operation
 * and comparing the result. The builders below give panes fixed ids, so expected trees can be
 * written out and compared whole with ==. Ids made by the code under test are read from the return
 * value or only checked to differ. The rule tables act on a copy of each case's tab, which keeps
 * the starting state at hand for comparison. One test also passes through the JSON codec, to tie
 * the split limit to what can be read back.
 */
#include "core/model/terminal_model/terminal_tab.h"
#include "core/model/terminal_model/workspace_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mirvane::core {
namespace {

using P = std::filesystem::path;

// The caller picks the id in place of a generated one; the title is left unset.
PaneNode L(const char* id, std::optional<P> cwd = std::nullopt) { return PaneNode::leaf(id, std::move(cwd)); }
// `a` is the left pane and `b` the right one. The ratio can be set so that a test can tell a kept
// ratio from the 0.5 of a new split.
PaneNode H(const char* id, PaneNode a, PaneNode b, float ratio = 0.5f) {
  return PaneNode::split(id, SplitAxis::horizontal, ratio, std::move(a), std::move(b));
}
// `a` is the upper pane and `b` the lower one.
PaneNode V(const char* id, PaneNode a, PaneNode b) {
  return PaneNode::split(id, SplitAxis::vertical, 0.5f, std::move(a), std::move(b));
}
// The rectangle already lies within the clamp's bounds (0.1 + 0.5 = 0.6 on both axes), so
// normalizing leaves it alone and lists of these panes still compare equal afterwards.
FloatingPane F(const char* id, bool minimized = false) { return {id, std::nullopt, std::nullopt, 0.1f, 0.1f, 0.5f, 0.5f, minimized}; }

// Sets the fields directly and does not normalize, so a case can start from a state that normalize
// would change, such as a focus that names no pane.
TerminalTab tab_of(PaneNode root, std::string focus, std::vector<FloatingPane> floating = {}) {
  TerminalTab t;
  t.id = "t";
  t.root = std::move(root);
  t.focused_pane = std::move(focus);
  t.floating_panes = std::move(floating);
  return t;
}

TEST(PaneTree, SplitAndRemoveKeepTheRestOfTheTree) {
  // A beside (B over C).
  const PaneNode tree = H("s1", L("A"), V("s2", L("B"), L("C")));
  EXPECT_TRUE(tree.contains_leaf("C"));
  EXPECT_FALSE(tree.contains_leaf("s2"));  // a split is not a pane
  EXPECT_EQ(tree.leaf_ids(), (std::vector<std::string>{"A", "B", "C"}));

  // When A goes, its parent s1 goes too: the sibling split s2 moves up into the place of s1 with
  // its own id, and B, the sibling's first leaf, is offered as the focus.
  auto without_a = PaneNode::remove_leaf(tree, "A");
  ASSERT_TRUE(without_a.tree);
  EXPECT_EQ(*without_a.tree, V("s2", L("B"), L("C")));
  EXPECT_EQ(without_a.focus, "B");
  // Here only the inner split s2 collapses, into the leaf B; the outer split s1 keeps its id.
  auto without_c = PaneNode::remove_leaf(tree, "C");
  ASSERT_TRUE(without_c.tree);
  EXPECT_EQ(*without_c.tree, H("s1", L("A"), L("B")));
  EXPECT_EQ(without_c.focus, "B");
  // Only leaves can be removed: the id of a split gives back an equal tree and no focus.
  auto unknown = PaneNode::remove_leaf(tree, "s1");
  EXPECT_EQ(unknown.tree, tree);
  EXPECT_FALSE(unknown.focus);
  // Removing the only leaf leaves no tree at all, which differs from the unknown id above, where
  // the tree comes back.
  auto only = PaneNode::remove_leaf(L("A"), "A");
  EXPECT_FALSE(only.tree);
  EXPECT_FALSE(only.focus);

  // Splitting B vertically in (A beside B): the outer split keeps its id
  // and ratio, B stays first and the new leaf goes below it.
  PaneNode two = H("s1", L("A"), L("B"));
  two.ratio = 0.3f;
  auto fresh = two.split_leaf("B", SplitAxis::vertical, P("/w"));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->size(), 36u);
  EXPECT_EQ(two.id, "s1");
  EXPECT_EQ(two.ratio, 0.3f);
  const PaneNode& inner = two.second();
  ASSERT_FALSE(inner.is_leaf());
  EXPECT_EQ(inner.axis, SplitAxis::vertical);
  EXPECT_EQ(inner.ratio, 0.5f);
  EXPECT_EQ(inner.first(), L("B"));
  EXPECT_EQ(inner.second(), L(fresh->c_str(), P("/w")));
  // The new split and the new leaf each get an id of their own.
  EXPECT_NE(inner.id, *fresh);
  EXPECT_FALSE(two.split_leaf("s1", SplitAxis::vertical, std::nullopt));  // a split id is no leaf
}

// Each pass splits the leaf made by the pass before, so the tree grows as a chain, one level
// deeper per split, until split_leaf returns none.
TEST(PaneTree, SplitsStopBeforeTheStoredFormNestsTooDeep) {
  PaneNode tree = L("root");
  std::string target = "root";
  int splits = 0;
  while (auto fresh = tree.split_leaf(target, SplitAxis::vertical, std::nullopt)) {
    target = *fresh;
    // Ends the test if the depth limit ever stops working; the loop has no other bound.
    ASSERT_LT(++splits, 1000);
  }
  EXPECT_EQ(splits, kMaxSplitDepth);
  // Each split adds one leaf to the one the tree began with.
  EXPECT_EQ(tree.leaf_count(), size_t{kMaxSplitDepth} + 1);
  // The deepest tree, stored, reads back.
  TerminalWorkspaceStore store;
  TerminalPage page = TerminalPage::make("p", std::nullopt);
  page.tabs[0].root = tree;
  store.workspace_mut().pages.push_back(page);
  auto text = base::codec::to_json(store);
  ASSERT_TRUE(text.ok());
  // No depth is passed here, unlike in the store's own reading, so the codec's default limit must
  // be enough for the deepest tree.
  EXPECT_TRUE(base::codec::from_json<TerminalWorkspaceStore>(*text).ok());
  // Dropping a pane beside the deepest leaf would add a split below the limit, so insert_beside
  // has to refuse it as split_leaf does.
  EXPECT_FALSE(tree.insert_beside(target, L("x"), PaneDropZone::Left));
}

TEST(TerminalTab, SplitRules) {
  // `split` tells whether a new pane is expected; when it is false the last two fields are not
  // looked at.
  struct Case {
    const char* name;
    TerminalTab tab;
    std::optional<std::string> target;  // none: the focused pane
    std::optional<P> fallback;
    bool split;
    std::string split_leaf;  // the leaf now first in the new split
    std::optional<P> new_cwd;
  };
  // B is both focused and zoomed, so the check below that no zoom is left has something to clear.
  TerminalTab zoomed = tab_of(H("s", L("A"), L("B", P("/b"))), "B");
  zoomed.zoomed_pane = "B";
  const std::vector<Case> cases = {
      {"focused leaf, own folder wins", zoomed, std::nullopt, P("/x"), true, "B", P("/b")},
      {"focused leaf without folder takes the fallback", tab_of(H("s", L("A"), L("B")), "A"), std::nullopt, P("/x"),
       true, "A", P("/x")},
      {"a focused floating pane splits the first leaf", tab_of(H("s", L("A"), L("B")), "F", {F("F")}), std::nullopt,
       std::nullopt, true, "A", std::nullopt},
      {"a focus naming nothing splits the first leaf", tab_of(L("A"), "gone"), std::nullopt, std::nullopt, true, "A",
       std::nullopt},
      {"by id", tab_of(H("s", L("A"), L("B")), "A"), "B", std::nullopt, true, "B", std::nullopt},
      {"a floating pane is never split by id", tab_of(L("A"), "A", {F("F")}), "F", P("/x"), false, "", {}},
      {"an unknown id", tab_of(L("A"), "A"), "Z", P("/x"), false, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalTab tab = c.tab;
    auto fresh = c.target ? tab.split_pane(*c.target, SplitAxis::horizontal, c.fallback)
                          : tab.split_focused_pane(SplitAxis::horizontal, c.fallback);
    if (!c.split) {
      EXPECT_FALSE(fresh);
      // A refused split leaves the whole tab equal to what it was, not just its tree.
      EXPECT_EQ(tab, c.tab);
      continue;
    }
    ASSERT_TRUE(fresh);
    EXPECT_EQ(tab.focused_pane, *fresh);
    EXPECT_FALSE(tab.zoomed_pane);
    EXPECT_EQ(tab.root.leaf_count(), c.tab.root.leaf_count() + 1);
    EXPECT_EQ(tab.root.leaf_cwd(*fresh), c.new_cwd);
    // Leaf order runs first child before second, so the new leaf of a split must come directly
    // after the leaf that was split.
    auto ids = tab.root.leaf_ids();
    auto at = std::find(ids.begin(), ids.end(), c.split_leaf);
    ASSERT_NE(at, ids.end());
    // Stops before the next line would read past the end of the list.
    ASSERT_NE(at + 1, ids.end());
    EXPECT_EQ(*(at + 1), *fresh);  // to the right of the split pane
    EXPECT_EQ(tab.floating_panes, c.tab.floating_panes);
  }
}

// Each row closes one pane and states which leaves and floating panes remain, in order, and where
// the focus ends.
TEST(TerminalTab, RemoveRules) {
  struct Case {
    const char* name;
    TerminalTab tab;
    std::string remove;
    bool result;
    std::vector<std::string> leaves;
    std::vector<std::string> floating;
    std::string focus;
  };
  // In the row without floating panes the result is false, and the emptied tab still holds a root
  // leaf with an empty id while the focus keeps the old name; the caller is expected to drop such
  // a tab.
  const std::vector<Case> cases = {
      {"focused floating pane: focus to the last visible one", tab_of(L("A"), "F3", {F("F1"), F("F2", true), F("F3")}),
       "F3", true, {"A"}, {"F1", "F2"}, "F1"},
      {"focused floating pane, the others minimized: focus to the first leaf",
       tab_of(H("s", L("A"), L("B")), "F2", {F("F1", true), F("F2")}), "F2", true, {"A", "B"}, {"F1"}, "A"},
      {"unfocused floating pane: focus stays", tab_of(H("s", L("A"), L("B")), "B", {F("F1")}), "F1", true,
       {"A", "B"}, {}, "B"},
      {"focused leaf: focus to the sibling's first leaf", tab_of(H("s1", L("A"), V("s2", L("B"), L("C"))), "A"), "A",
       true, {"B", "C"}, {}, "B"},
      {"unfocused leaf: focus stays", tab_of(H("s1", L("A"), V("s2", L("B"), L("C"))), "A"), "B", true, {"A", "C"}, {},
       "A"},
      {"the only leaf: the top floating pane takes its place", tab_of(L("A"), "A", {F("F1"), F("F2", true)}), "A",
       true, {"F2"}, {"F1"}, "F2"},
      {"the only leaf without floating panes", tab_of(L("A"), "A"), "A", false, {""}, {}, "A"},
      {"an unknown pane: normalize only", tab_of(L("A"), "gone"), "Z", true, {"A"}, {}, "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalTab tab = c.tab;
    // Trees of two or more leaves start zoomed on their first leaf; a one-leaf tree starts without
    // a zoom, as normalize would leave it.
    tab.zoomed_pane = c.tab.root.leaf_count() > 1 ? std::optional<std::string>(c.tab.root.first_leaf_id()) : std::nullopt;
    EXPECT_EQ(tab.close_pane(c.remove), c.result);
    EXPECT_EQ(tab.root.leaf_ids(), c.leaves);
    std::vector<std::string> floating;
    for (const auto& f : tab.floating_panes) floating.push_back(f.id);
    EXPECT_EQ(floating, c.floating);
    EXPECT_EQ(tab.focused_pane, c.focus);
    if (tab.root.leaf_count() < 2) {
      EXPECT_FALSE(tab.zoomed_pane);
    }
  }
  // The pane that replaces the tree keeps its folder and title, not its rectangle.
  TerminalTab tab = tab_of(L("A"), "A", {{"F", P("/f"), "logs", 0.2f, 0.2f, 0.5f, 0.5f, true}});
  // Being minimized does not keep a floating pane from taking the place of the last leaf.
  ASSERT_TRUE(tab.close_pane("A"));
  EXPECT_EQ(tab.root, PaneNode::leaf("F", P("/f"), "logs"));
}

TEST(TerminalTab, NormalizeRestoresFocusZoomAndFloatingBounds) {
  TerminalTab tab = tab_of(V("s", L("A"), L("B")), "nothing",
                           {{"wide", std::nullopt, std::nullopt, 0.5f, 0.1f, 2.0f, 0.5f, false},
                            {"left", std::nullopt, std::nullopt, -0.3f, 0.9f, 0.1f, 0.1f, false}});
  tab.zoomed_pane = "B";
  tab.normalize();
  EXPECT_EQ(tab.focused_pane, "A");
  EXPECT_EQ(tab.zoomed_pane, "B");  // two leaves: the zoom stays
  // The width 2.0 is cut to 0.96 first; the largest x that still fits is then 1 - 0.96 = 0.04, so
  // x drops from 0.5 to that.
  EXPECT_EQ(tab.floating_panes[0].width, 0.96f);
  EXPECT_EQ(tab.floating_panes[0].x, 1.0f - 0.96f);
  EXPECT_EQ(tab.floating_panes[1].x, 0.0f);
  EXPECT_EQ(tab.floating_panes[1].width, 0.24f);
  EXPECT_EQ(tab.floating_panes[1].height, 0.22f);
  // Size comes before position: with the given height of 0.1, y = 0.9 would have fitted, but the
  // height grows to 0.22 and so y has to move up to 0.78.
  EXPECT_EQ(tab.floating_panes[1].y, 1.0f - 0.22f);

  // With one leaf there is nothing to zoom over, so normalize clears a zoom even though it names a
  // real leaf.
  TerminalTab single = tab_of(L("A"), "F", {F("F")});
  single.zoomed_pane = "A";
  single.normalize();
  EXPECT_EQ(single.focused_pane, "F");  // a floating pane may hold the focus
  EXPECT_FALSE(single.zoomed_pane);
}

// In list order, so the topmost pane is the last id.
std::vector<std::string> floating_ids(const TerminalTab& t) {
  std::vector<std::string> out;
  for (const auto& f : t.floating_panes) out.push_back(f.id);
  return out;
}

TEST(TerminalTab, FloatCascadesAndDockPutsThePaneRight) {
  TerminalTab one = tab_of(L("A"), "A");
  // The only leaf may not float, since the tree would be left empty.
  EXPECT_FALSE(one.float_pane("A"));

  TerminalTab tab = tab_of(H("s", L("A"), L("B")), "A");
  tab.zoomed_pane = "A";
  ASSERT_TRUE(tab.float_pane("B"));
  // The split s collapses once B has left it, and A becomes the root; a one-leaf tree keeps no
  // zoom either.
  EXPECT_EQ(tab.root, L("A"));
  EXPECT_EQ(tab.focused_pane, "B");
  EXPECT_FALSE(tab.zoomed_pane);
  EXPECT_EQ(tab.floating_panes[0], (FloatingPane{"B", std::nullopt, std::nullopt, 0.42f, 0.14f, 0.52f, 0.68f, false}));

  // Cascade: the n-th pane 0.035 further left and down, within its bounds.
  struct Case {
    size_t already;
    float x, y;
  };
  // One pane already there moves the new one to (0.385, 0.175). With twelve, plain steps would
  // give x = 0.42 - 0.42 = 0 and y = 0.14 + 0.42 = 0.56; instead x stops at 0.06 and y at 0.32 = 1
  // - 0.68, where the pane's bottom meets the edge of the area.
  for (const Case c : {Case{1, 0.42f - 0.035f, 0.14f + 0.035f}, {12, 0.06f, 0.32f}}) {
    TerminalTab many = tab_of(H("s", L("A"), L("B")), "A");
    // The temporary string outlives the call to F, which copies the characters into the pane's id.
    for (size_t i = 0; i < c.already; ++i) many.floating_panes.push_back(F(("F" + std::to_string(i)).c_str()));
    ASSERT_TRUE(many.float_pane("B"));
    EXPECT_FLOAT_EQ(many.floating_panes.back().x, c.x);
    EXPECT_FLOAT_EQ(many.floating_panes.back().y, c.y);
  }

  // Docking while the floating pane has the focus: beside the first leaf.
  tab = tab_of(H("s", L("A"), L("C")), "F", {F("F")});
  ASSERT_TRUE(tab.dock_floating_pane("F"));
  EXPECT_EQ(tab.root.leaf_ids(), (std::vector<std::string>{"A", "F", "C"}));
  EXPECT_EQ(tab.focused_pane, "F");
  EXPECT_TRUE(tab.floating_panes.empty());
  // F is a leaf of the tree by now, so there is no floating pane with that id to dock.
  EXPECT_FALSE(tab.dock_floating_pane("F"));
}

TEST(TerminalTab, MovePaneByDrop) {
  // Center between tiled panes swaps them and keeps the ratios.
  TerminalTab tab = tab_of(H("s", L("A"), L("B"), 0.3f), "A");
  ASSERT_TRUE(tab.move_pane("A", "B", PaneDropZone::Center));
  // The panes trade places while the split keeps its id; the focus follows the source A to its new
  // place on the right.
  EXPECT_EQ(tab.root, H("s", L("B"), L("A"), 0.3f));
  EXPECT_EQ(tab.focused_pane, "A");

  // Left: B dropped on A gives {B, A} under a new split.
  tab = tab_of(H("s", L("A"), L("B")), "A");
  ASSERT_TRUE(tab.move_pane("B", "A", PaneDropZone::Left));
  EXPECT_EQ(tab.root.leaf_ids(), (std::vector<std::string>{"B", "A"}));
  // Taking B out dissolves the split s, and the drop builds a new one with its own id and an even
  // ratio.
  EXPECT_NE(tab.root.id, "s");
  EXPECT_EQ(tab.root.ratio, 0.5f);
  EXPECT_EQ(tab.focused_pane, "B");

  // A floating source with Center goes to the right of the target.
  tab = tab_of(H("s", L("A"), L("B")), "A", {F("F")});
  ASSERT_TRUE(tab.move_pane("F", "A", PaneDropZone::Center));
  EXPECT_EQ(tab.root.leaf_ids(), (std::vector<std::string>{"A", "F", "B"}));
  EXPECT_TRUE(tab.floating_panes.empty());

  const TerminalTab before = tab;
  // A pane dropped on itself, an unknown target and an unknown source are refused. In the second
  // case the source must still be in the tree, which the comparison below confirms.
  EXPECT_FALSE(tab.move_pane("A", "A", PaneDropZone::Left));
  EXPECT_FALSE(tab.move_pane("A", "Z", PaneDropZone::Left));
  EXPECT_FALSE(tab.move_pane("Z", "A", PaneDropZone::Left));
  EXPECT_EQ(tab, before);
}

TEST(TerminalTab, ZoomMinimizeRaiseDuplicate) {
  TerminalTab tab = tab_of(H("s", L("A"), L("B")), "B");
  EXPECT_TRUE(tab.toggle_zoom());
  EXPECT_EQ(tab.zoomed_pane, "B");
  // Clearing a zoom returns true just as setting one does; false is kept for a zoom that is not
  // possible.
  EXPECT_TRUE(tab.toggle_zoom());
  EXPECT_FALSE(tab.zoomed_pane);
  TerminalTab one = tab_of(L("A"), "A");
  EXPECT_FALSE(one.toggle_zoom());

  tab = tab_of(H("s", L("A"), L("B")), "F2", {F("F1"), F("F2"), F("F3", true)});
  // F3 is already last in the list, so raising it changes nothing.
  EXPECT_FALSE(tab.raise_floating_pane("F3"));
  // The focus skips F3, though it is higher in the list, because it is minimized.
  EXPECT_TRUE(tab.set_floating_minimized("F2", true));
  EXPECT_FALSE(tab.set_floating_minimized("F2", true));
  EXPECT_EQ(tab.focused_pane, "F1");  // the last visible floating pane
  EXPECT_TRUE(tab.set_floating_minimized("F2", false));
  // Restoring F2 also raised it, from the middle of the list to the end.
  EXPECT_EQ(floating_ids(tab), (std::vector<std::string>{"F1", "F3", "F2"}));
  EXPECT_EQ(tab.focused_pane, "F2");
  EXPECT_FALSE(tab.toggle_zoom());  // a floating pane is never zoomed

  // The focus sits on the second leaf, so that the copy's focus on its first leaf shows a reset
  // and not a value carried over.
  tab.focused_pane = "B";
  tab.title = "t";
  const TerminalTab copy = tab.duplicate();
  EXPECT_EQ(copy.focused_pane, copy.root.first_leaf_id());
  EXPECT_EQ(copy.title, "t");
  EXPECT_FALSE(copy.zoomed_pane);
  ASSERT_EQ(copy.floating_panes.size(), 3u);
  // F3 is minimized in the source but not in the copy, while the position is carried over.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(copy.floating_panes[i].minimized);
    EXPECT_NE(copy.floating_panes[i].id, tab.floating_panes[i].id);
    EXPECT_EQ(copy.floating_panes[i].x, tab.floating_panes[i].x);
  }
  for (const auto& id : copy.pane_ids()) EXPECT_FALSE(tab.contains_pane(id));
  EXPECT_NE(copy.id, tab.id);
}

// Comparisons with NaN are false, so a plain pair of bound checks could let it through; the fourth
// row requires the lower bound for all four values.
TEST(TerminalTab, FloatingClampTakesNaNAsTheLowerBound) {
  struct Case {
    FloatingPane in;
    FloatingPane out;
  };
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  // In the first row the height 1.5 becomes 0.94, so y may be at most 0.06 and drops from 0.1. In
  // the last row an infinite x ends at 1 - 0.96, as any x too far right does.
  const std::vector<Case> cases = {
      {{"a", {}, {}, 0.1f, 0.1f, 0.1f, 1.5f, false}, {"a", {}, {}, 0.1f, 0.06f, 0.24f, 0.94f, false}},
      {{"a", {}, {}, 0.9f, 0.0f, 0.5f, 0.5f, false}, {"a", {}, {}, 0.5f, 0.0f, 0.5f, 0.5f, false}},
      {{"a", {}, {}, -0.2f, 0.0f, 0.5f, 0.5f, false}, {"a", {}, {}, 0.0f, 0.0f, 0.5f, 0.5f, false}},
      {{"a", {}, {}, nan, nan, nan, nan, false}, {"a", {}, {}, 0.0f, 0.0f, 0.24f, 0.22f, false}},
      {{"a", {}, {}, inf, -inf, inf, -inf, false}, {"a", {}, {}, 1.0f - 0.96f, 0.0f, 0.96f, 0.22f, false}},
  };
  for (const auto& c : cases) {
    FloatingPane p = c.in;
    floating_pane_clamp_rect(p);
    EXPECT_EQ(p.x, c.out.x);
    // Compared with tolerance, because 1 - 0.94 in float need not equal the literal 0.06 to the
    // last bit; the expected x values are exact or written as the same subtraction.
    EXPECT_FLOAT_EQ(p.y, c.out.y);
    EXPECT_EQ(p.width, c.out.width);
    EXPECT_EQ(p.height, c.out.height);
  }
}

}  // namespace
}  // namespace mirvane::core
