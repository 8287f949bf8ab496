// The split tree of one terminal tab: leaves are panes (one terminal each),
// splits divide their area between exactly two children. Plain values: a
// copy of a tree copies every node.
#pragma once

#include "base/codec/codec.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// A new id for a page, tab, split or pane: a version-7 UUID (time-ordered,
// increasing within the process) in its 36-character hyphenated form.
std::string new_layout_id();

// "horizontal": side by side, `first` on the left, ratio a share of the
// width. "vertical": stacked, `first` on top, ratio a share of the height.
enum class SplitAxis : uint8_t { horizontal, vertical };
constexpr std::array<std::string_view, 2> codec_enum_names(SplitAxis) { return {"horizontal", "vertical"}; }

// A 32-bit float read from any JSON number and written in the shortest form
// that reads back to the same float (0.15 is written 0.15). A value that is
// not finite cannot be written: the encoding fails, so a saved layout
// always reads back. The operations never store one (clamps take NaN as
// their lower bound); a split ratio that is not finite is written 0.5
// (RatioKind).
struct F32Kind {
  static bool read(base::codec::Value& v, float& out, base::codec::Ctx& ctx);
  template <class W>
  static void write(W& w, float f) {
    if (!finite(f)) return w.fail("a terminal layout number is not finite");
    w.f64(widened(f));
  }

 private:
  static bool finite(float f);
  static double widened(float f);
  friend struct RatioKind;
};

struct RatioKind {
  static bool read(base::codec::Value& v, float& out, base::codec::Ctx& ctx) { return F32Kind::read(v, out, ctx); }
  template <class W>
  static void write(W& w, float f) {
    F32Kind::write(w, F32Kind::finite(f) ? f : 0.5f);
  }
};

// `v` within [lo, hi]; NaN becomes `lo`.
float clamp_f32(float v, float lo, float hi);

// A rectangle in fractions of a tab's pane area: (0, 0) at the top left,
// y downwards; the whole area is (0, 0, 1, 1).
struct PaneRect {
  float x = 0, y = 0, width = 1, height = 1;
  bool operator==(const PaneRect&) const = default;
};

enum class PaneDirection : uint8_t { Left, Right, Up, Down };
// Where a moved pane goes beside a target pane.
enum class PaneDropZone : uint8_t { Left, Right, Top, Bottom, Center };

// Splits nest at most this deep, so a saved layout stays inside the
// reader's nesting limit and always reads back.
inline constexpr int kMaxSplitDepth = 64;

struct PaneRemoval;
struct PaneDetach;

struct PaneNode {
  enum class Kind : uint8_t { leaf, split };
  Kind kind = Kind::leaf;
  std::string id;
  // Leaf only.
  std::optional<std::filesystem::path> cwd;
  std::optional<std::string> title;
  // Split only: `children` holds first and second.
  SplitAxis axis = SplitAxis::horizontal;
  float ratio = 0.5f;
  std::vector<PaneNode> children;

  static PaneNode leaf(std::string id, std::optional<std::filesystem::path> cwd = std::nullopt,
                       std::optional<std::string> title = std::nullopt);
  static PaneNode split(std::string id, SplitAxis axis, float ratio, PaneNode first, PaneNode second);

  bool is_leaf() const { return kind == Kind::leaf; }
  const PaneNode& first() const { return children[0]; }
  const PaneNode& second() const { return children[1]; }

  // True when a leaf anywhere in the tree has this id; split ids do not count.
  bool contains_leaf(std::string_view leaf_id) const;
  size_t leaf_count() const;
  // The leaf reached by following `first` from here.
  const std::string& first_leaf_id() const;
  // The leaf ids in depth-first order (all of `first` before `second`).
  std::vector<std::string> leaf_ids() const;
  void collect_leaf_ids(std::vector<std::string>& out) const;
  // A copy of that leaf's folder; none when no leaf has the id or it has none.
  std::optional<std::filesystem::path> leaf_cwd(std::string_view leaf_id) const;
  // A copy of that leaf, or none.
  std::optional<PaneNode> find_leaf(std::string_view leaf_id) const;
  // The leaf `offset` places after this one in leaf order, wrapping around;
  // an id that is no leaf counts as the first. None with fewer than two
  // leaves.
  std::optional<std::string> leaf_after(std::string_view leaf_id, int64_t offset) const;
  // One (id, rectangle) per leaf in leaf order, laid out from `area` with
  // every ratio clamped to [0.15, 0.85] (the stored ratios unchanged).
  void leaf_rects(PaneRect area, std::vector<std::pair<std::string, PaneRect>>& out) const;
  // The leaf next to this one on that side: overlapping leaves first, then
  // the nearest, the widest overlap, the closest centre, the earliest.
  std::optional<std::string> neighbor_in_direction(std::string_view leaf_id, PaneDirection direction) const;
  // Stores the ratio, clamped to [0.15, 0.85], on the split with this id;
  // true when the stored value changed by more than 2^-23. NaN changes
  // nothing.
  bool set_split_ratio(std::string_view split_id, float ratio);
  // Every split's ratio becomes 0.5.
  void equalize();

  // Replaces the leaf with this id by a split (new id, `axis`, ratio 0.5)
  // of the old leaf first and a new leaf in `cwd` second. Returns the new
  // leaf's id, or none (the tree unchanged) when no leaf has the id.
  std::optional<std::string> split_leaf(std::string_view leaf_id, SplitAxis axis,
                                        std::optional<std::filesystem::path> cwd);

  // Replaces the target leaf by a split (new id, ratio 0.5) of it and
  // `pane`: Left and Top put `pane` first, Right, Center and Bottom second.
  // False (the leaf dropped) when no leaf has the id or the split would
  // nest too deep.
  bool insert_beside(std::string_view target_id, PaneNode pane, PaneDropZone zone);
  // Exchanges the two leaves' ids, folders and titles; the splits stay.
  bool swap_leaves(std::string_view a, std::string_view b);
  // A copy in which every split and leaf has a new id.
  PaneNode clone_with_fresh_ids() const;

  // The tree without the leaf with this id: the split that held it is
  // replaced by its other child. An id that names no leaf gives the tree
  // unchanged and no focus.
  static PaneRemoval remove_leaf(PaneNode tree, std::string_view leaf_id);
  // As remove_leaf, giving the removed leaf instead of a focus (none when
  // no leaf has the id).
  static PaneDetach detach_leaf(PaneNode tree, std::string_view leaf_id);

  bool operator==(const PaneNode&) const = default;

  // Stored form: "kind" first, then the variant's keys; on reading "kind"
  // may stand anywhere in the object.
  static bool codec_read(base::codec::Value& v, PaneNode& out, base::codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const PaneNode& n) {
    w.begin_object();
    w.key("kind");
    w.string(n.is_leaf() ? "leaf" : "split");
    w.key("id");
    w.string(n.id);
    if (n.is_leaf()) {
      if (n.cwd) {
        w.key("cwd");
        base::codec::Codec<std::filesystem::path>::write(w, *n.cwd);
      }
      if (n.title) {
        w.key("title");
        w.string(*n.title);
      }
    } else {
      w.key("axis");
      base::codec::Codec<SplitAxis>::write(w, n.axis);
      w.key("ratio");
      RatioKind::write(w, n.ratio);
      w.key("first");
      codec_write(w, n.first());
      w.key("second");
      codec_write(w, n.second());
    }
    w.end_object();
  }
};

struct PaneRemoval {
  std::optional<PaneNode> tree;      // none when the removed leaf was the whole tree
  std::optional<std::string> focus;  // the first leaf of the sibling that moved up
};

}  // namespace mirvane::core

namespace mirvane::core {
struct PaneDetach {
  std::optional<PaneNode> tree;     // none when the leaf was the whole tree
  std::optional<PaneNode> removed;  // none when no leaf had the id
};
}  // namespace mirvane::core
