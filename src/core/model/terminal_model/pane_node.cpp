/*
 * Walks and edits the split tree by recursion. Lookups go through leaf_ptr, or find_leaf_depth
 * where an edit needs the node itself and its depth; edits then overwrite that node in place, so
 * the splits above it stay as they are. Removal instead takes the tree by value and hands back
 * what is left, since the whole tree may vanish. Neighbours are found by geometry: leaf_rects lays
 * the leaves out, and the rectangles are compared. Reading a stored tree goes through two helper
 * records, one for each kind of node.
 */
#include "core/model/terminal_model/pane_node.h"

#include "base/uuid.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// The stored keys of a leaf besides "kind"; codec_read turns them into a PaneNode.
struct LeafBody {
  std::string id;
  std::optional<std::filesystem::path> cwd;
  std::optional<std::string> title;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("PaneNode", required("id", &LeafBody::id), optional("cwd", &LeafBody::cwd),
                  optional("title", &LeafBody::title));
  }
};

// The stored keys of a split. Its two children are whole nodes, so reading one reads the subtree
// below it.
struct SplitBody {
  std::string id;
  SplitAxis axis = SplitAxis::horizontal;
  float ratio = 0.5f;
  PaneNode first;
  PaneNode second;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("PaneNode", required("id", &SplitBody::id), required("axis", &SplitBody::axis),
                  required<F32Kind>("ratio", &SplitBody::ratio), required("first", &SplitBody::first),
                  required("second", &SplitBody::second));
  }
};

// The order matters: codec_read takes index 0 as a leaf and the other as a split.
constexpr std::array<std::string_view, 2> kKinds = {"leaf", "split"};

// Gives a pointer into the tree itself, good only until the tree is changed or moved. With a
// repeated id the first leaf in leaf order is found.
const PaneNode* leaf_ptr(const PaneNode& n, std::string_view id) {
  if (n.is_leaf()) return n.id == id ? &n : nullptr;
  if (const PaneNode* f = leaf_ptr(n.first(), id)) return f;
  return leaf_ptr(n.second(), id);
}

// `found_depth` is overwritten at each leaf visited, so it means something only when the result is
// not null; the search stops at the match, which leaves the depth of that leaf. A leaf that is the
// whole tree has depth 0.
PaneNode* find_leaf_depth(PaneNode& n, std::string_view id, int depth, int& found_depth) {
  if (n.is_leaf()) {
    found_depth = depth;
    return n.id == id ? &n : nullptr;
  }
  if (PaneNode* f = find_leaf_depth(n.children[0], id, depth + 1, found_depth)) return f;
  return find_leaf_depth(n.children[1], id, depth + 1, found_depth);
}

template <class F>
void each_leaf(PaneNode& n, const F& f) {
  if (n.is_leaf()) return f(n);
  each_leaf(n.children[0], f);
  each_leaf(n.children[1], f);
}

// Visits a split before the splits inside it, `first` before `second`.
template <class F>
void each_split(PaneNode& n, const F& f) {
  if (n.is_leaf()) return;
  f(n);
  each_split(n.children[0], f);
  each_split(n.children[1], f);
}

// Slack for comparing rectangle edges: sums of float shares may miss a common edge by a rounding
// error, and without it touching panes could count as overlapping.
constexpr float kEps = 0.0001f;

}  // namespace

std::string new_layout_id() { return base::uuid_hyphenated(base::uuid_v7()); }

bool F32Kind::read(codec::Value& v, float& out, codec::Ctx& ctx) {
  double d = 0;
  if (!codec::Codec<double>::read(v, d, ctx)) return false;
  out = static_cast<float>(d);
  return true;
}

float clamp_f32(float v, float lo, float hi) {
  // Comparisons with NaN are false, so std::max and std::min below would let it through.
  if (std::isnan(v)) return lo;
  return std::min(std::max(v, lo), hi);
}

bool F32Kind::finite(float f) { return std::isfinite(f); }

// A plain cast of 0.15f to double gives about 0.150000006, which would be stored with all those
// digits; going through the text "0.15" gives the double 0.15.
double F32Kind::widened(float f) {
  // The shortest digits of the float, read as a double, are written again
  // as their shortest double digits: the same text.
  return std::strtod(fmt::format("{}", f).c_str(), nullptr);
}

PaneNode PaneNode::leaf(std::string id, std::optional<std::filesystem::path> cwd, std::optional<std::string> title) {
  PaneNode n;
  n.id = std::move(id);
  n.cwd = std::move(cwd);
  n.title = std::move(title);
  return n;
}

PaneNode PaneNode::split(std::string id, SplitAxis axis, float ratio, PaneNode first, PaneNode second) {
  PaneNode n;
  n.kind = Kind::split;
  n.id = std::move(id);
  n.axis = axis;
  n.ratio = ratio;
  // The order fixes the meaning: first() reads index 0 and second() index 1, neither with a check,
  // so a split must have both.
  n.children.push_back(std::move(first));
  n.children.push_back(std::move(second));
  return n;
}

bool PaneNode::contains_leaf(std::string_view leaf_id) const { return leaf_ptr(*this, leaf_id) != nullptr; }

size_t PaneNode::leaf_count() const { return is_leaf() ? 1 : first().leaf_count() + second().leaf_count(); }

const std::string& PaneNode::first_leaf_id() const { return is_leaf() ? id : first().first_leaf_id(); }

void PaneNode::collect_leaf_ids(std::vector<std::string>& out) const {
  if (is_leaf()) {
    out.push_back(id);
    return;
  }
  first().collect_leaf_ids(out);
  second().collect_leaf_ids(out);
}

std::vector<std::string> PaneNode::leaf_ids() const {
  std::vector<std::string> out;
  collect_leaf_ids(out);
  return out;
}

std::optional<PaneNode> PaneNode::find_leaf(std::string_view leaf_id) const {
  const PaneNode* l = leaf_ptr(*this, leaf_id);
  return l ? std::optional<PaneNode>(*l) : std::nullopt;
}

std::optional<std::string> PaneNode::leaf_after(std::string_view leaf_id, int64_t offset) const {
  const auto ids = leaf_ids();
  const auto n = static_cast<int64_t>(ids.size());
  if (n <= 1) return std::nullopt;
  // Stays 0 when no leaf has the id.
  int64_t p = 0;
  for (int64_t i = 0; i < n; ++i)
    if (ids[static_cast<size_t>(i)] == leaf_id) p = i;
  // C++ remainders keep the sign, hence the added n: with 3 leaves, p = 0 and offset -1 give -1,
  // then 2, the last leaf. Reducing `offset` first keeps the sum from overflowing.
  const int64_t at = ((p + offset % n) % n + n) % n;
  return ids[static_cast<size_t>(at)];
}

void PaneNode::leaf_rects(PaneRect r, std::vector<std::pair<std::string, PaneRect>>& out) const {
  if (is_leaf()) {
    out.emplace_back(id, r);
    return;
  }
  const float k = clamp_f32(ratio, 0.15f, 0.85f);
  if (axis == SplitAxis::horizontal) {
    const float w = k * r.width;
    first().leaf_rects({r.x, r.y, w, r.height}, out);
    // The second child takes what the first leaves, so the two fill the area: ratio 0.25 of width
    // 1 gives widths 0.25 and 0.75, the second starting at x = 0.25.
    second().leaf_rects({r.x + w, r.y, r.width - w, r.height}, out);
  } else {
    const float h = k * r.height;
    first().leaf_rects({r.x, r.y, r.width, h}, out);
    second().leaf_rects({r.x, r.y + h, r.width, r.height - h}, out);
  }
}

std::optional<std::string> PaneNode::neighbor_in_direction(std::string_view leaf_id, PaneDirection dir) const {
  std::vector<std::pair<std::string, PaneRect>> rects;
  // The empty braces give the default rectangle, the whole area.
  leaf_rects({}, rects);
  auto cur = std::find_if(rects.begin(), rects.end(), [&](const auto& e) { return e.first == leaf_id; });
  if (cur == rects.end()) return std::nullopt;
  const PaneRect c = cur->second;
  const bool across = dir == PaneDirection::Left || dir == PaneDirection::Right;
  struct Candidate {
    // Points into `rects`, which is not changed after this; the id is copied on return.
    const std::string* id;
    float gap, overlap, offset;
  };
  std::optional<Candidate> best;
  for (const auto& [qid, q] : rects) {
    if (qid == leaf_id) continue;
    float gap = 0;
    switch (dir) {
      case PaneDirection::Left:
        if (!(q.x + q.width <= c.x + kEps)) continue;
        gap = std::max(c.x - (q.x + q.width), 0.0f);
        break;
      case PaneDirection::Right:
        if (!(q.x >= c.x + c.width - kEps)) continue;
        gap = std::max(q.x - (c.x + c.width), 0.0f);
        break;
      case PaneDirection::Up:
        if (!(q.y + q.height <= c.y + kEps)) continue;
        gap = std::max(c.y - (q.y + q.height), 0.0f);
        break;
      case PaneDirection::Down:
        if (!(q.y >= c.y + c.height - kEps)) continue;
        gap = std::max(q.y - (c.y + c.height), 0.0f);
        break;
    }
    // The spans of both leaves along the shared edge: vertical for a move left or right,
    // horizontal for one up or down.
    const float cs = across ? c.y : c.x, ce = cs + (across ? c.height : c.width);
    const float qs = across ? q.y : q.x, qe = qs + (across ? q.height : q.width);
    const float overlap = std::max(std::min(ce, qe) - std::max(cs, qs), 0.0f);
    const float offset = std::fabs((cs + 0.5f * (ce - cs)) - (qs + 0.5f * (qe - qs)));
    const Candidate cand{&qid, gap, overlap, offset};
    bool better = !best;
    if (best) {
      // Having an overlap at all comes before distance, so a near leaf that meets only at a corner
      // loses to a farther one that lies alongside.
      const bool a = cand.overlap > kEps, b = best->overlap > kEps;
      if (a != b) better = a;
      else if (std::fabs(cand.gap - best->gap) > kEps) better = cand.gap < best->gap;
      else if (std::fabs(cand.overlap - best->overlap) > kEps) better = cand.overlap > best->overlap;
      else better = cand.offset < best->offset;
    }
    if (better) best = cand;
  }
  if (!best) return std::nullopt;
  return *best->id;
}

bool PaneNode::set_split_ratio(std::string_view split_id, float requested) {
  if (std::isnan(requested)) return false;
  const float k = std::min(std::max(requested, 0.15f), 0.85f);
  PaneNode* found = nullptr;
  each_split(*this, [&](PaneNode& s) {
    if (!found && s.id == split_id) found = &s;
  });
  // Compared after clamping: a request of 0.9 on a split already at 0.85 changes nothing and gives
  // false.
  if (!found || !(std::fabs(found->ratio - k) > 1.1920929e-7f)) return false;
  found->ratio = k;
  return true;
}

void PaneNode::equalize() {
  each_split(*this, [](PaneNode& s) { s.ratio = 0.5f; });
}

bool PaneNode::insert_beside(std::string_view target_id, PaneNode pane, PaneDropZone zone) {
  int depth = 0;
  PaneNode* target = find_leaf_depth(*this, target_id, 0, depth);
  // A leaf at depth d has d splits above it and the new split adds one, so d must be below the
  // limit. The check comes before any change, which leaves the tree as it was on failure.
  if (!target || depth >= kMaxSplitDepth) return false;
  const SplitAxis split_axis =
      zone == PaneDropZone::Top || zone == PaneDropZone::Bottom ? SplitAxis::vertical : SplitAxis::horizontal;
  const bool pane_first = zone == PaneDropZone::Left || zone == PaneDropZone::Top;
  // The old leaf is moved out first, because the new split is written into the same node. This
  // also works when the target is the root.
  PaneNode old = std::move(*target);
  std::string split_id = new_layout_id();
  *target = pane_first ? split(std::move(split_id), split_axis, 0.5f, std::move(pane), std::move(old))
                       : split(std::move(split_id), split_axis, 0.5f, std::move(old), std::move(pane));
  return true;
}

bool PaneNode::swap_leaves(std::string_view a, std::string_view b) {
  if (a == b) return false;
  // Both are copies, taken before the walk: the first write destroys a leaf that the second still
  // needs.
  auto la = find_leaf(a), lb = find_leaf(b);
  if (!la || !lb) return false;
  each_leaf(*this, [&](PaneNode& l) {
    // The `else` keeps a leaf that has just taken the other's id from being swapped back in the
    // same visit.
    if (l.id == la->id) l = *lb;
    else if (l.id == lb->id) l = *la;
  });
  return true;
}

PaneNode PaneNode::clone_with_fresh_ids() const {
  if (is_leaf()) return leaf(new_layout_id(), cwd, title);
  std::string fresh = new_layout_id();
  // Separate statements fix the order in which ids are made (the split, then `first`, then
  // `second`); as arguments of one call the order would be unspecified.
  PaneNode f = first().clone_with_fresh_ids();
  PaneNode s = second().clone_with_fresh_ids();
  return split(std::move(fresh), axis, ratio, std::move(f), std::move(s));
}

std::optional<std::filesystem::path> PaneNode::leaf_cwd(std::string_view leaf_id) const {
  const PaneNode* l = leaf_ptr(*this, leaf_id);
  return l ? l->cwd : std::nullopt;
}

std::optional<std::string> PaneNode::split_leaf(std::string_view leaf_id, SplitAxis split_axis,
                                                std::optional<std::filesystem::path> new_cwd) {
  int depth = 0;
  PaneNode* target = find_leaf_depth(*this, leaf_id, 0, depth);
  if (!target || depth >= kMaxSplitDepth) return std::nullopt;
  PaneNode fresh = leaf(new_layout_id(), std::move(new_cwd));
  // Copied now, since `fresh` is moved into the tree before the return.
  std::string fresh_id = fresh.id;
  std::string split_id = new_layout_id();
  PaneNode old = std::move(*target);
  *target = split(std::move(split_id), split_axis, 0.5f, std::move(old), std::move(fresh));
  return fresh_id;
}

// Goes down to the leaf and rebuilds on the way up. Removing B from split(A, split(B, C)) gives C
// and focus C at the inner split; the outer one puts C in its second place, so split(A, C) with
// focus C comes back.
PaneRemoval PaneNode::remove_leaf(PaneNode tree, std::string_view leaf_id) {
  if (tree.is_leaf()) {
    if (tree.id == leaf_id) return {};
    return {std::move(tree), std::nullopt};
  }
  size_t side = tree.first().contains_leaf(leaf_id) ? 0 : tree.second().contains_leaf(leaf_id) ? 1 : 2;
  if (side == 2) return {std::move(tree), std::nullopt};
  PaneRemoval child = remove_leaf(std::move(tree.children[side]), leaf_id);
  // No tree back means the child was the leaf itself, so this split gives way to its other child.
  if (!child.tree) {
    PaneNode sibling = std::move(tree.children[1 - side]);
    // Read before `sibling` is moved into the result.
    std::string focus = sibling.first_leaf_id();
    return {std::move(sibling), std::move(focus)};
  }
  tree.children[side] = std::move(*child.tree);
  return {std::move(tree), std::move(child.focus)};
}

PaneDetach PaneNode::detach_leaf(PaneNode tree, std::string_view leaf_id) {
  // Copied first, because remove_leaf consumes the tree and does not return the leaf.
  std::optional<PaneNode> removed = tree.find_leaf(leaf_id);
  if (!removed) return {std::move(tree), std::nullopt};
  PaneRemoval r = remove_leaf(std::move(tree), leaf_id);
  return {std::move(r.tree), std::move(removed)};
}

bool PaneNode::codec_read(codec::Value& v, PaneNode& out, codec::Ctx& ctx) {
  // Saved before the tag is read and put back on success and failure alike, so the enclosing read
  // goes on with its own setting.
  const bool was_buffered = ctx.buffered();
  const int index = codec::split_tag(v, "kind", kKinds, "internally tagged enum PaneNode", ctx);
  bool ok = index >= 0;
  if (ok && index == 0) {
    LeafBody b;
    ok = codec::read_fields(v, b, ctx, "struct variant ");
    // `out` is assigned only once all fields have been read, so a failed read leaves it untouched.
    if (ok) out = leaf(std::move(b.id), std::move(b.cwd), std::move(b.title));
  } else if (ok) {
    SplitBody b;
    ok = codec::read_fields(v, b, ctx, "struct variant ");
    if (ok) out = split(std::move(b.id), b.axis, b.ratio, std::move(b.first), std::move(b.second));
  }
  ctx.set_buffered(was_buffered);
  return ok;
}

}  // namespace mirvane::core
