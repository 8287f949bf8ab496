/*
 * Builds, searches, edits and reads the tree of panes inside a terminal tab. A node is either a
 * leaf or a split that owns its two children by value, so an edit overwrites a node in place or
 * moves subtrees into a new result. Lookups walk depth first, the first child before the second,
 * and match leaves by id. Reading fills a plain body struct for the node's kind, and the node is
 * built from it once all its fields have been read.
 */
#include "core/terminal_model/pane_node.h"

#include "base/uuid.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Each split level nests the stored document two levels deeper (the split
// object and its child key); below this depth the stored form stays well
// inside the reader's nesting limit, so a saved layout always reads back.
constexpr int kMaxSplitDepth = 40;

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

// Holds a split's fields while they are read. Each child is a whole PaneNode, so nested layouts
// are read by recursion.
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

// The order matters: codec_read takes index 0 as a leaf and the other valid index as a split.
constexpr std::array<std::string_view, 2> kKinds = {"leaf", "split"};

// Split ids are not compared, so an id that names a split gives null. If two leaves shared an id,
// the first in depth-first order would win.
const PaneNode* find_leaf(const PaneNode& n, std::string_view id) {
  if (n.is_leaf()) return n.id == id ? &n : nullptr;
  if (const PaneNode* f = find_leaf(n.first(), id)) return f;
  return find_leaf(n.second(), id);
}

// Counts the splits above the leaf; the root is at depth 0. Each leaf visited overwrites
// found_depth, so after a miss it holds the depth of the last leaf tried and means something only
// with a non-null result.
PaneNode* find_leaf_depth(PaneNode& n, std::string_view id, int depth, int& found_depth) {
  if (n.is_leaf()) {
    found_depth = depth;
    return n.id == id ? &n : nullptr;
  }
  if (PaneNode* f = find_leaf_depth(n.children[0], id, depth + 1, found_depth)) return f;
  return find_leaf_depth(n.children[1], id, depth + 1, found_depth);
}

void collect(const PaneNode& n, std::vector<std::string>& out) {
  if (n.is_leaf()) {
    out.push_back(n.id);
    return;
  }
  collect(n.first(), out);
  collect(n.second(), out);
}

}  // namespace

std::string new_layout_id() { return base::uuid_hyphenated(base::uuid_v7()); }

bool F32Kind::read(codec::Value& v, float& out, codec::Ctx& ctx) {
  double d = 0;
  if (!codec::Codec<double>::read(v, d, ctx)) return false;
  out = static_cast<float>(d);
  return true;
}

bool F32Kind::finite(float f) { return std::isfinite(f); }

// Widening 0.15f directly would give about 0.15000000596 and store those digits; going through the
// text "0.15" gives the double nearest to 0.15. write() has already turned away values that are
// not finite.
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
  n.children.push_back(std::move(first));
  n.children.push_back(std::move(second));
  return n;
}

bool PaneNode::contains_leaf(std::string_view leaf_id) const { return find_leaf(*this, leaf_id) != nullptr; }

size_t PaneNode::leaf_count() const { return is_leaf() ? 1 : first().leaf_count() + second().leaf_count(); }

const std::string& PaneNode::first_leaf_id() const { return is_leaf() ? id : first().first_leaf_id(); }

std::vector<std::string> PaneNode::leaf_ids() const {
  std::vector<std::string> out;
  collect(*this, out);
  return out;
}

std::optional<std::filesystem::path> PaneNode::leaf_cwd(std::string_view leaf_id) const {
  const PaneNode* l = find_leaf(*this, leaf_id);
  return l ? l->cwd : std::nullopt;
}

std::optional<std::string> PaneNode::split_leaf(std::string_view leaf_id, SplitAxis split_axis,
                                                std::optional<std::filesystem::path> new_cwd) {
  int depth = 0;
  PaneNode* target = find_leaf_depth(*this, leaf_id, 0, depth);
  // A leaf at depth 39 can still be split, which puts both halves at depth 40; a leaf at depth 40
  // is refused and the tree stays as it was.
  if (!target || depth >= kMaxSplitDepth) return std::nullopt;
  PaneNode fresh = leaf(new_layout_id(), std::move(new_cwd));
  std::string fresh_id = fresh.id;
  std::string split_id = new_layout_id();
  // The old leaf is moved out first because its slot becomes the split that holds it. It keeps its
  // id, folder and title.
  PaneNode old = std::move(*target);
  *target = split(std::move(split_id), split_axis, 0.5f, std::move(old), std::move(fresh));
  return fresh_id;
}

PaneRemoval PaneNode::remove_leaf(PaneNode tree, std::string_view leaf_id) {
  if (tree.is_leaf()) {
    if (tree.id == leaf_id) return {};
    return {std::move(tree), std::nullopt};
  }
  // 0 or 1 is the child that holds the leaf; 2 means neither does, and the tree goes back whole.
  size_t side = tree.first().contains_leaf(leaf_id) ? 0 : tree.second().contains_leaf(leaf_id) ? 1 : 2;
  if (side == 2) return {std::move(tree), std::nullopt};
  PaneRemoval child = remove_leaf(std::move(tree.children[side]), leaf_id);
  // An empty result means the child was the leaf itself, so this split disappears and the sibling
  // takes its place. With A beside a split of B and C, removing B makes the inner call return C
  // with focus C; the outer call then stores C as its second child and passes that focus up.
  if (!child.tree) {
    PaneNode sibling = std::move(tree.children[1 - side]);
    std::string focus = sibling.first_leaf_id();
    return {std::move(sibling), std::move(focus)};
  }
  tree.children[side] = std::move(*child.tree);
  return {std::move(tree), std::move(child.focus)};
}

// On failure `out` is left untouched. The context's buffered flag is put back on both outcomes, so
// reading this node does not change it for the caller.
bool PaneNode::codec_read(codec::Value& v, PaneNode& out, codec::Ctx& ctx) {
  const bool was_buffered = ctx.buffered();
  const int index = codec::split_tag(v, "kind", kKinds, "internally tagged enum PaneNode", ctx);
  bool ok = index >= 0;
  if (ok && index == 0) {
    LeafBody b;
    ok = codec::read_fields(v, b, ctx, "struct variant ");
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
