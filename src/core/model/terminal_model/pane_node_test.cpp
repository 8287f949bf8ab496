/*
 * Checks the split tree of panes: walking its leaves by offset and by direction, laying them out
 * as rectangles, and changing it by ratio, insertion, removal, swap and copy. The helpers build
 * trees with ids given by hand, so a whole tree can be compared with == after an edit. Several
 * tests start from the same shape, A on the left and B above C on the right.
 */
#include "core/model/terminal_model/pane_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace mirvane::core {
namespace {

PaneNode L(const char* id) { return PaneNode::leaf(id); }
// Puts `a` to the left of `b`; `r` is the share of the width that goes to `a`. V does the same
// from top to bottom.
PaneNode H(const char* id, PaneNode a, PaneNode b, float r = 0.5f) {
  return PaneNode::split(id, SplitAxis::horizontal, r, std::move(a), std::move(b));
}
PaneNode V(const char* id, PaneNode a, PaneNode b, float r = 0.5f) {
  return PaneNode::split(id, SplitAxis::vertical, r, std::move(a), std::move(b));
}

TEST(PaneTreeWalk, LeafAfterWrapsBothWays) {
  const PaneNode tree = H("s1", L("A"), V("s2", L("B"), L("C")));
  struct Case {
    const char* from;
    int64_t offset;
    const char* want;
  };
  // Leaves count A 0, B 1, C 2 and the sum wraps modulo 3: from B, 1 - 7 = -6 gives 0, A; from A,
  // 0 + 4 gives 1, B. An unknown id starts from index 0, so one step on is B.
  for (const Case c : {Case{"A", -1, "C"}, {"C", 1, "A"}, {"missing", 1, "B"}, {"B", -7, "A"}, {"A", 4, "B"}}) {
    SCOPED_TRACE(std::string(c.from) + " " + std::to_string(c.offset));
    EXPECT_EQ(tree.leaf_after(c.from, c.offset), c.want);
  }
  EXPECT_FALSE(L("A").leaf_after("A", 1));
}

TEST(PaneTreeWalk, RectanglesAndNeighbours) {
  const PaneNode tree = H("s1", L("A"), V("s2", L("B"), L("C")));
  std::vector<std::pair<std::string, PaneRect>> rects;
  tree.leaf_rects({}, rects);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0], (std::pair<std::string, PaneRect>{"A", {0, 0, 0.5f, 1}}));
  EXPECT_EQ(rects[1], (std::pair<std::string, PaneRect>{"B", {0.5f, 0, 0.5f, 0.5f}}));
  EXPECT_EQ(rects[2], (std::pair<std::string, PaneRect>{"C", {0.5f, 0.5f, 0.5f, 0.5f}}));

  struct Case {
    const char* from;
    PaneDirection dir;
    std::optional<std::string> want;
  };
  // Going right from A, both B and C share half of its edge, and B wins as the first in leaf
  // order. An outer edge and an unknown id both give nothing.
  const std::vector<Case> cases = {{"A", PaneDirection::Right, "B"}, {"C", PaneDirection::Up, "B"},
                                   {"B", PaneDirection::Left, "A"},  {"C", PaneDirection::Left, "A"},
                                   {"A", PaneDirection::Left, {}},   {"B", PaneDirection::Down, "C"},
                                   {"missing", PaneDirection::Up, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(tree.neighbor_in_direction(c.from, c.dir), c.want);
  }
  EXPECT_FALSE(L("A").neighbor_in_direction("A", PaneDirection::Right));

  // A pane that overlaps beats one that only touches a corner, though that
  // one comes first in leaf order.
  const PaneNode grid = V("r", H("top", L("TL"), L("TR")), H("bot", L("BL"), L("BR")));
  EXPECT_EQ(grid.neighbor_in_direction("BR", PaneDirection::Up), "TR");

  // A stored ratio outside the clamp lays out clamped and stays stored.
  const PaneNode wide = H("s", L("A"), L("B"), 0.95f);
  rects.clear();
  wide.leaf_rects({}, rects);
  EXPECT_FLOAT_EQ(rects[0].second.width, 0.85f);
  EXPECT_EQ(wide.ratio, 0.95f);
}

TEST(PaneTreeEdit, SetRatioEqualizeAndNaN) {
  PaneNode tree = H("s1", L("A"), V("s2", L("B"), L("C")));
  // 0.9 is cut to 0.85 and stored. The second call is cut to the same value, changes nothing and
  // so returns false.
  EXPECT_TRUE(tree.set_split_ratio("s2", 0.9f));
  EXPECT_EQ(tree.second().ratio, 0.85f);
  EXPECT_FALSE(tree.set_split_ratio("s2", 0.9f));
  // A change this small counts as none, and the stored ratio stays exactly 0.5.
  EXPECT_FALSE(tree.set_split_ratio("s1", std::nextafter(0.5f, 1.0f)));
  EXPECT_EQ(tree.ratio, 0.5f);
  // NaN is refused, while an infinity is clamped like a number, here to the lower bound 0.15.
  EXPECT_FALSE(tree.set_split_ratio("s1", std::nanf("")));
  EXPECT_TRUE(tree.set_split_ratio("s1", -std::numeric_limits<float>::infinity()));
  EXPECT_EQ(tree.ratio, 0.15f);
  EXPECT_FALSE(tree.set_split_ratio("A", 0.3f));  // a leaf is no split
  PaneNode one = L("A");
  EXPECT_FALSE(one.set_split_ratio("A", 0.3f));
  // Reaches nested splits too: the root goes from 0.15 and s2 from 0.85 back to 0.5.
  tree.equalize();
  EXPECT_EQ(tree.ratio, 0.5f);
  EXPECT_EQ(tree.second().ratio, 0.5f);
}

TEST(PaneTreeEdit, InsertBesideByZone) {
  struct Case {
    PaneDropZone zone;
    SplitAxis axis;
    bool new_first;
  };
  // The zone picks axis and side: Left and Top put the new pane first, and Center acts like Right.
  for (const Case c : {Case{PaneDropZone::Left, SplitAxis::horizontal, true},
                       {PaneDropZone::Top, SplitAxis::vertical, true},
                       {PaneDropZone::Bottom, SplitAxis::vertical, false},
                       {PaneDropZone::Right, SplitAxis::horizontal, false},
                       {PaneDropZone::Center, SplitAxis::horizontal, false}}) {
    SCOPED_TRACE(static_cast<int>(c.zone));
    PaneNode tree = H("s1", L("A"), L("B"), 0.3f);
    ASSERT_TRUE(tree.insert_beside("B", L("N"), c.zone));
    EXPECT_EQ(tree.id, "s1");
    EXPECT_EQ(tree.ratio, 0.3f);
    const PaneNode& inner = tree.second();
    ASSERT_FALSE(inner.is_leaf());
    EXPECT_EQ(inner.axis, c.axis);
    EXPECT_EQ(inner.ratio, 0.5f);
    EXPECT_EQ(inner.first().id, c.new_first ? "N" : "B");
    EXPECT_EQ(inner.second().id, c.new_first ? "B" : "N");
    EXPECT_EQ(inner.id.size(), 36u);
  }
  PaneNode tree = H("s1", L("A"), L("B"));
  // Only a leaf can be the target: the id of a split and an unknown id are refused and leave the
  // tree as it was.
  EXPECT_FALSE(tree.insert_beside("s1", L("N"), PaneDropZone::Left));
  EXPECT_FALSE(tree.insert_beside("Z", L("N"), PaneDropZone::Left));
  EXPECT_EQ(tree, H("s1", L("A"), L("B")));
}

TEST(PaneTreeEdit, RemoveDetachSwapClone) {
  const PaneNode tree = H("s1", PaneNode::leaf("A", "/a", "vim"), V("s2", L("B"), L("C")));
  // With A gone, s1 would hold a single child, so s2 takes its place and focus goes to B, the
  // first leaf there.
  auto r = PaneNode::remove_leaf(tree, "A");
  EXPECT_EQ(r.tree, V("s2", L("B"), L("C")));
  EXPECT_EQ(r.focus, "B");
  r = PaneNode::remove_leaf(tree, "C");
  EXPECT_EQ(r.tree, H("s1", PaneNode::leaf("A", "/a", "vim"), L("B")));
  EXPECT_EQ(r.focus, "B");
  r = PaneNode::remove_leaf(L("A"), "A");
  EXPECT_FALSE(r.tree);
  EXPECT_FALSE(r.focus);

  auto d = PaneNode::detach_leaf(tree, "A");
  EXPECT_EQ(d.removed, PaneNode::leaf("A", "/a", "vim"));
  EXPECT_EQ(d.tree, V("s2", L("B"), L("C")));
  // s2 is a split, so nothing is detached and the tree comes back whole.
  d = PaneNode::detach_leaf(tree, "s2");
  EXPECT_FALSE(d.removed);
  EXPECT_EQ(d.tree, tree);

  PaneNode swapped = tree;
  EXPECT_FALSE(swapped.swap_leaves("A", "A"));
  EXPECT_FALSE(swapped.swap_leaves("A", "Z"));
  ASSERT_TRUE(swapped.swap_leaves("A", "C"));
  EXPECT_EQ(swapped, H("s1", L("C"), V("s2", L("B"), PaneNode::leaf("A", "/a", "vim"))));

  const PaneNode copy = tree.clone_with_fresh_ids();
  std::set<std::string> ids = {copy.id, copy.first().id, copy.second().id, copy.second().first().id,
                               copy.second().second().id};
  EXPECT_EQ(ids.size(), 5u);
  for (const char* old : {"s1", "s2", "A", "B", "C"}) EXPECT_FALSE(ids.count(old));
  EXPECT_EQ(copy.first().cwd, tree.first().cwd);
  EXPECT_EQ(copy.first().title, tree.first().title);
  EXPECT_EQ(copy.second().axis, SplitAxis::vertical);
}

}  // namespace
}  // namespace mirvane::core
