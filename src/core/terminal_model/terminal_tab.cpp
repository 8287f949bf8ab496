/*
 * Manages one tab's panes: a tree of tiled panes plus a list of floating ones, with focus and zoom
 * stored as pane ids. Edits change the tree or the list first and then bring those ids back in
 * line, mostly through normalize(). When the last tiled pane goes, a floating pane takes over as
 * the root.
 */
#include "core/terminal_model/terminal_tab.h"

#include <algorithm>

namespace mirvane::core {

void floating_pane_clamp_rect(FloatingPane& p) {
  p.width = std::clamp(p.width, 0.24f, 0.96f);
  p.height = std::clamp(p.height, 0.22f, 0.94f);
  p.x = std::clamp(p.x, 0.0f, std::max(1.0f - p.width, 0.0f));
  p.y = std::clamp(p.y, 0.0f, std::max(1.0f - p.height, 0.0f));
}

TerminalTab TerminalTab::make(std::optional<std::filesystem::path> cwd) {
  TerminalTab tab;
  tab.root = PaneNode::leaf(new_layout_id(), std::move(cwd));
  tab.id = new_layout_id();
  tab.focused_pane = tab.root.id;
  return tab;
}

namespace {
bool is_floating(const TerminalTab& tab, std::string_view id) {
  return std::any_of(tab.floating_panes.begin(), tab.floating_panes.end(),
                     [&](const FloatingPane& p) { return p.id == id; });
}
}  // namespace

void TerminalTab::normalize() {
  for (auto& p : floating_panes) floating_pane_clamp_rect(p);
  // A floating pane may keep the focus, even a minimized one; an id found nowhere falls back to
  // the first leaf.
  if (!root.contains_leaf(focused_pane) && !is_floating(*this, focused_pane)) focused_pane = root.first_leaf_id();
  // Zoom needs a tiled pane and at least one other beside it.
  if (zoomed_pane && !(root.leaf_count() >= 2 && root.contains_leaf(*zoomed_pane))) zoomed_pane.reset();
}

std::optional<std::string> TerminalTab::split_pane(std::string_view pane_id, SplitAxis axis,
                                                   std::optional<std::filesystem::path> cwd) {
  // The split pane's own folder outranks the caller's `cwd`, which serves only when the pane has
  // none.
  auto own = root.leaf_cwd(pane_id);
  auto fresh = root.split_leaf(pane_id, axis, own ? std::move(own) : std::move(cwd));
  if (!fresh) return std::nullopt;
  focused_pane = *fresh;
  zoomed_pane.reset();
  return fresh;
}

std::optional<std::string> TerminalTab::split_focused_pane(SplitAxis axis, std::optional<std::filesystem::path> cwd) {
  normalize();
  // Focus may be on a floating pane, which cannot be split, so the first leaf stands in.
  const std::string target = root.contains_leaf(focused_pane) ? focused_pane : root.first_leaf_id();
  return split_pane(target, axis, std::move(cwd));
}

bool TerminalTab::remove_pane(std::string_view pane_id) {
  auto floating = std::find_if(floating_panes.begin(), floating_panes.end(),
                               [&](const FloatingPane& p) { return p.id == pane_id; });
  if (floating != floating_panes.end()) {
    const bool had_focus = focused_pane == pane_id;
    floating_panes.erase(floating);
    if (had_focus) {
      // Searching from the back picks the last pane in the list that is not minimized.
      auto visible = std::find_if(floating_panes.rbegin(), floating_panes.rend(),
                                  [](const FloatingPane& p) { return !p.minimized; });
      focused_pane = visible != floating_panes.rend() ? visible->id : root.first_leaf_id();
    }
    normalize();
    return true;
  }
  // This moves the root out, so each path below must assign it again.
  PaneRemoval removed = PaneNode::remove_leaf(std::move(root), pane_id);
  if (removed.tree) {
    root = std::move(*removed.tree);
    if (focused_pane == pane_id) focused_pane = removed.focus ? *removed.focus : root.first_leaf_id();
    normalize();
    return true;
  }
  if (!floating_panes.empty()) {
    FloatingPane top = std::move(floating_panes.back());
    floating_panes.pop_back();
    // The promoted pane keeps its id, folder and title, so the id still names the same pane.
    root = PaneNode::leaf(top.id, std::move(top.cwd), std::move(top.title));
    focused_pane = top.id;
    zoomed_pane.reset();
    normalize();
    return true;
  }
  // No pane is left: the root becomes a placeholder leaf with an empty id, and false tells the
  // caller so.
  root = PaneNode::leaf("");
  return false;
}

}  // namespace mirvane::core
