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
// always reads back.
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
};

struct PaneRemoval;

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
  // A copy of that leaf's folder; none when no leaf has the id or it has none.
  std::optional<std::filesystem::path> leaf_cwd(std::string_view leaf_id) const;

  // Replaces the leaf with this id by a split (new id, `axis`, ratio 0.5)
  // of the old leaf first and a new leaf in `cwd` second. Returns the new
  // leaf's id, or none (the tree unchanged) when no leaf has the id.
  std::optional<std::string> split_leaf(std::string_view leaf_id, SplitAxis axis,
                                        std::optional<std::filesystem::path> cwd);

  // The tree without the leaf with this id: the split that held it is
  // replaced by its other child. An id that names no leaf gives the tree
  // unchanged and no focus.
  static PaneRemoval remove_leaf(PaneNode tree, std::string_view leaf_id);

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
      F32Kind::write(w, n.ratio);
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
