/*
 * Keeps the layout of one tab: a tree of split panes, a list of floating panes above it, the
 * focused pane and an optional zoomed one. Panes move between tree and list with their id,
 * directory and title kept. The order of the list is the stacking order, with the top pane at the
 * back. Operations that change the layout mostly end in normalize(), which brings focus, zoom and
 * floating rectangles back into line with the panes that exist.
 */
#include "core/model/terminal_model/terminal_tab.h"

#include <algorithm>

namespace mirvane::core {

// Position and size are fractions of the area. The size is clamped first because it sets the room
// left for the position: a width of 0.52 allows x up to 0.48.
void floating_pane_clamp_rect(FloatingPane& p) {
  p.width = clamp_f32(p.width, 0.24f, 0.96f);
  p.height = clamp_f32(p.height, 0.22f, 0.94f);
  p.x = clamp_f32(p.x, 0.0f, std::max(1.0f - p.width, 0.0f));
  p.y = clamp_f32(p.y, 0.0f, std::max(1.0f - p.height, 0.0f));
}

TerminalTab TerminalTab::make(std::optional<std::filesystem::path> cwd) {
  TerminalTab tab;
  tab.root = PaneNode::leaf(new_layout_id(), std::move(cwd));
  tab.id = new_layout_id();
  tab.focused_pane = tab.root.id;
  return tab;
}

namespace {

bool is_floating(const TerminalTab& tab, std::string_view id) { return tab.floating(id) != nullptr; }

std::vector<FloatingPane>::iterator floating_at(TerminalTab& tab, std::string_view id) {
  return std::find_if(tab.floating_panes.begin(), tab.floating_panes.end(),
                      [&](const FloatingPane& p) { return p.id == id; });
}

// The last visible floating pane, else the first leaf.
std::string next_focus(const TerminalTab& tab) {
  // Searched from the back, so the topmost visible pane gets the focus.
  auto visible = std::find_if(tab.floating_panes.rbegin(), tab.floating_panes.rend(),
                              [](const FloatingPane& p) { return !p.minimized; });
  return visible != tab.floating_panes.rend() ? visible->id : tab.root.first_leaf_id();
}

PaneNode leaf_of(FloatingPane p) { return PaneNode::leaf(std::move(p.id), std::move(p.cwd), std::move(p.title)); }

}  // namespace

const FloatingPane* TerminalTab::floating(std::string_view pane_id) const {
  auto it = std::find_if(floating_panes.begin(), floating_panes.end(),
                         [&](const FloatingPane& p) { return p.id == pane_id; });
  return it == floating_panes.end() ? nullptr : &*it;
}

void TerminalTab::normalize() {
  for (auto& p : floating_panes) floating_pane_clamp_rect(p);
  // Focus may be on a leaf or on a floating pane; an id found in neither falls back to the first
  // leaf.
  if (!root.contains_leaf(focused_pane) && !is_floating(*this, focused_pane)) focused_pane = root.first_leaf_id();
  // Zoom needs a leaf of the tree and at least one other leaf, so a floating pane can't stay
  // zoomed.
  if (zoomed_pane && !(root.leaf_count() >= 2 && root.contains_leaf(*zoomed_pane))) zoomed_pane.reset();
}

std::optional<std::string> TerminalTab::split_pane(std::string_view pane_id, SplitAxis axis,
                                                   std::optional<std::filesystem::path> cwd) {
  auto own = root.leaf_cwd(pane_id);
  // The directory of the pane being split wins over the one passed in. If the split fails, focus
  // and zoom stay as they were.
  auto fresh = root.split_leaf(pane_id, axis, own ? std::move(own) : std::move(cwd));
  if (!fresh) return std::nullopt;
  focused_pane = *fresh;
  zoomed_pane.reset();
  return fresh;
}

std::optional<std::string> TerminalTab::split_focused_pane(SplitAxis axis, std::optional<std::filesystem::path> cwd) {
  normalize();
  // A focused floating pane has no place in the tree, so the first leaf is split in its stead.
  const std::string target = root.contains_leaf(focused_pane) ? focused_pane : root.first_leaf_id();
  return split_pane(target, axis, std::move(cwd));
}

// Looks among the floating panes first, then in the tree. If the tree has nothing left, the top
// floating pane becomes the new root. The result is false when no pane remains to take over.
bool TerminalTab::close_pane(std::string_view pane_id) {
  if (auto f = floating_at(*this, pane_id); f != floating_panes.end()) {
    // Compared before the erase, since `pane_id` may be a view of the erased pane's own id.
    const bool had_focus = focused_pane == pane_id;
    floating_panes.erase(f);
    if (had_focus) focused_pane = next_focus(*this);
    normalize();
    return true;
  }
  // The root is moved out here, so each path below has to assign it again.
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
    // Copied before `top` is moved into the leaf, which takes its id.
    focused_pane = top.id;
    root = leaf_of(std::move(top));
    zoomed_pane.reset();
    normalize();
    return true;
  }
  root = PaneNode::leaf("");
  return false;
}

// The copy has fresh ids throughout, as ids must tell panes apart. Its floating panes are all
// shown, focus starts on the first leaf and zoom isn't carried over.
TerminalTab TerminalTab::duplicate() const {
  TerminalTab copy;
  copy.root = root.clone_with_fresh_ids();
  for (const auto& p : floating_panes) {
    FloatingPane f = p;
    f.id = new_layout_id();
    f.minimized = false;
    copy.floating_panes.push_back(std::move(f));
  }
  copy.id = new_layout_id();
  copy.title = title;
  copy.focused_pane = copy.root.first_leaf_id();
  return copy;
}

void TerminalTab::collect_pane_ids(std::vector<std::string>& out) const {
  root.collect_leaf_ids(out);
  for (const auto& p : floating_panes) out.push_back(p.id);
}

std::vector<std::string> TerminalTab::pane_ids() const {
  std::vector<std::string> out;
  collect_pane_ids(out);
  return out;
}

bool TerminalTab::contains_pane(std::string_view pane_id) const {
  return root.contains_leaf(pane_id) || is_floating(*this, pane_id);
}

std::optional<std::filesystem::path> TerminalTab::pane_cwd(std::string_view pane_id) const {
  if (auto c = root.leaf_cwd(pane_id)) return c;
  if (const FloatingPane* f = floating(pane_id)) return f->cwd;
  return std::nullopt;
}

bool TerminalTab::float_pane(std::string_view pane_id) {
  // The last leaf can't float, so detaching always leaves a tree behind to assign back.
  if (root.leaf_count() < 2 || !root.contains_leaf(pane_id)) return false;
  PaneDetach d = PaneNode::detach_leaf(std::move(root), pane_id);
  root = std::move(*d.tree);
  const float n = static_cast<float>(floating_panes.size());
  FloatingPane f;
  f.id = std::move(d.removed->id);
  f.cwd = std::move(d.removed->cwd);
  f.title = std::move(d.removed->title);
  // Each further pane is shifted left and down: the first is at 0.42, 0.14 and the second at
  // 0.385, 0.175. The limit of 0.32 for y plus the height of 0.68 just reaches the bottom edge.
  f.x = std::max(0.42f - 0.035f * n, 0.06f);
  f.y = std::min(0.14f + 0.035f * n, 0.32f);
  f.width = 0.52f;
  f.height = 0.68f;
  focused_pane = f.id;
  floating_panes.push_back(std::move(f));
  zoomed_pane.reset();
  normalize();
  return true;
}

bool TerminalTab::dock_floating_pane(std::string_view pane_id) {
  auto f = floating_at(*this, pane_id);
  if (f == floating_panes.end()) return false;
  // The focus may be on the very pane being docked, which isn't in the tree yet; the first leaf is
  // the neighbour then.
  const std::string target = root.contains_leaf(focused_pane) ? focused_pane : root.first_leaf_id();
  // A tree at its depth limit takes no more panes: the pane stays floating.
  if (!root.insert_beside(target, leaf_of(*f), PaneDropZone::Right)) return false;
  focused_pane = f->id;
  floating_panes.erase(f);
  zoomed_pane.reset();
  normalize();
  return true;
}

bool TerminalTab::move_pane(std::string_view source_id, std::string_view target_id, PaneDropZone zone) {
  if (source_id == target_id || !root.contains_leaf(target_id)) return false;
  // An own copy, because `source_id` may view a string that the erase or the move below destroys.
  const std::string source(source_id);
  if (auto f = floating_at(*this, source_id); f != floating_panes.end()) {
    // Center means swapping two leaves. A floating pane has no leaf to swap, so it docks on the
    // right.
    const PaneDropZone z = zone == PaneDropZone::Center ? PaneDropZone::Right : zone;
    if (!root.insert_beside(target_id, leaf_of(*f), z)) return false;
    floating_panes.erase(f);
  } else if (!root.contains_leaf(source_id)) {
    return false;
  } else if (zone == PaneDropZone::Center) {
    root.swap_leaves(source_id, target_id);
    focused_pane = source;
    zoomed_pane.reset();
    return true;
  } else {
    // Detaching consumes the tree, and the insertion can still fail; the copy then restores the
    // old layout.
    PaneNode before = root;
    PaneDetach d = PaneNode::detach_leaf(std::move(root), source_id);
    root = std::move(*d.tree);
    if (!root.insert_beside(target_id, std::move(*d.removed), zone)) {
      root = std::move(before);
      return false;
    }
  }
  focused_pane = source;
  zoomed_pane.reset();
  normalize();
  return true;
}

bool TerminalTab::toggle_zoom() {
  // Clears a stale zoom first, or the toggle would take it for an active one and only switch it
  // off.
  normalize();
  if (root.leaf_count() > 1 && root.contains_leaf(focused_pane)) {
    if (zoomed_pane) zoomed_pane.reset();
    else zoomed_pane = focused_pane;
    return true;
  }
  zoomed_pane.reset();
  return false;
}

bool TerminalTab::set_floating_minimized(std::string_view pane_id, bool minimized) {
  auto f = floating_at(*this, pane_id);
  if (f == floating_panes.end() || f->minimized == minimized) return false;
  f->minimized = minimized;
  // Copied because raising rotates the list, which moves the ids that `pane_id` may view.
  const std::string id(pane_id);
  if (minimized) {
    // The pane is already marked minimized here, so next_focus() can't choose it again.
    if (focused_pane == id) focused_pane = next_focus(*this);
  } else {
    raise_floating_pane(id);
    focused_pane = id;
  }
  return true;
}

bool TerminalTab::raise_floating_pane(std::string_view pane_id) {
  auto f = floating_at(*this, pane_id);
  if (f == floating_panes.end() || std::next(f) == floating_panes.end()) return false;
  // Moves the pane to the back and keeps the order of the others: raising a in a, b, c gives b, c,
  // a.
  std::rotate(f, std::next(f), floating_panes.end());
  return true;
}

}  // namespace mirvane::core
