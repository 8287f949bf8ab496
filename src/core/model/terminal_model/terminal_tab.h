// One terminal tab: a split tree of tiled panes, floating panes drawn above
// it, the focused pane and the zoomed one.
#pragma once

#include "core/model/terminal_model/pane_node.h"

namespace mirvane::core {

// A pane over the tiled area; position and size are fractions of the tab's
// pane area, (0, 0) at the top left, y downwards.
struct FloatingPane {
  std::string id;
  std::optional<std::filesystem::path> cwd;
  std::optional<std::string> title;
  float x = 0, y = 0, width = 0, height = 0;
  bool minimized = false;

  bool operator==(const FloatingPane&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("FloatingPane", required("id", &FloatingPane::id),
                  optional("cwd", &FloatingPane::cwd).omit_if_none(),
                  optional("title", &FloatingPane::title).omit_if_none(),
                  required<F32Kind>("x", &FloatingPane::x), required<F32Kind>("y", &FloatingPane::y),
                  required<F32Kind>("width", &FloatingPane::width),
                  required<F32Kind>("height", &FloatingPane::height),
                  defaulted("minimized", &FloatingPane::minimized));
  }
};

// Keeps the size within [0.24, 0.96] x [0.22, 0.94] and then the pane
// inside the area; a NaN takes the lower bound.
void floating_pane_clamp_rect(FloatingPane& pane);

struct TerminalTab {
  std::string id;
  std::optional<std::string> title;
  PaneNode root;
  std::string focused_pane;
  std::optional<std::string> zoomed_pane;
  std::vector<FloatingPane> floating_panes;

  // A tab with one new leaf in `cwd`, focused; the tab's id is made after
  // the leaf's.
  static TerminalTab make(std::optional<std::filesystem::path> cwd);

  // Floating panes kept inside the area; the focus on a leaf or a floating
  // pane of this tab (else the first leaf); a zoom only on a leaf of a tree
  // of two leaves or more.
  void normalize();

  // Splits the leaf with this id; the new leaf takes that leaf's folder when
  // it has one, else `cwd`. The new leaf is focused and the zoom cleared.
  // None (the tab unchanged) when no leaf of the tree has the id: a
  // floating pane is never split.
  std::optional<std::string> split_pane(std::string_view pane_id, SplitAxis axis,
                                        std::optional<std::filesystem::path> cwd);
  // Normalizes, then splits the focused pane, or the first leaf when a
  // floating pane has the focus.
  std::optional<std::string> split_focused_pane(SplitAxis axis, std::optional<std::filesystem::path> cwd);

  // Closes a pane. A floating pane leaves the list (its focus passes to the
  // last visible floating pane, else the first leaf). A leaf leaves the
  // tree (its focus passes to the sibling's first leaf). The tree's only
  // leaf is replaced by the top floating pane. False when the tree's only
  // leaf closed and no floating pane could take its place: the tab then
  // has no pane and the caller removes it.
  bool close_pane(std::string_view pane_id);

  // A copy with new ids for the tab and every pane, the first leaf focused,
  // no zoom, minimized floating panes restored.
  TerminalTab duplicate() const;
  // The tree's leaves in leaf order, then the floating panes in list order.
  std::vector<std::string> pane_ids() const;
  void collect_pane_ids(std::vector<std::string>& out) const;
  bool contains_pane(std::string_view pane_id) const;
  // The tree leaf's folder, else the floating pane's, else none.
  std::optional<std::filesystem::path> pane_cwd(std::string_view pane_id) const;
  const FloatingPane* floating(std::string_view pane_id) const;

  // Moves a leaf of a tree of two or more leaves to the floating layer, on
  // top, at the next cascaded place; it takes the focus.
  bool float_pane(std::string_view pane_id);
  // Puts a floating pane right of the focused leaf (else the first leaf);
  // it takes the focus.
  bool dock_floating_pane(std::string_view pane_id);
  // Drag and drop onto a leaf: Center swaps two tiled panes (or puts a
  // floating one on the right), the other zones move the source beside the
  // target. The source takes the focus.
  bool move_pane(std::string_view source_id, std::string_view target_id, PaneDropZone zone);
  // Zooms the focused leaf, or clears the zoom; false (and no zoom) when
  // there is one leaf or a floating pane has the focus.
  bool toggle_zoom();
  // True when the flag changed. A minimized pane passes its focus on; a
  // restored one is raised and focused.
  bool set_floating_minimized(std::string_view pane_id, bool minimized);
  // Moves a floating pane to the top; false when it is already there.
  bool raise_floating_pane(std::string_view pane_id);

  bool operator==(const TerminalTab&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("TerminalTab", required("id", &TerminalTab::id),
                  optional("title", &TerminalTab::title).omit_if_none(), required("root", &TerminalTab::root),
                  required("focused_pane", &TerminalTab::focused_pane),
                  optional("zoomed_pane", &TerminalTab::zoomed_pane).omit_if_none(),
                  defaulted("floating_panes", &TerminalTab::floating_panes).omit_if_empty());
  }
};

}  // namespace mirvane::core
