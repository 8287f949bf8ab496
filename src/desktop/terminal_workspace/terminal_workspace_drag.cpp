// Drags in the terminal workspace: reordering tabs and pages, pane drop
// zones and moves, split gutters, floating moves and resizes. Each reads
// the bounds the drawings recorded at their last placing.
#include "desktop/terminal_workspace/terminal_workspace.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace mirvane::desktop {

namespace {

// Share of a pane's width or height, measured from each side, that counts as an edge band. The
// comparison in pane_drop_zone is >=, so a point at exactly 0.28 already belongs to the centre.
constexpr double kZoneEdge = 0.28;
// Smallest change in a floating pane's position or size that counts as a move, as a share of the
// canvas: 0.1 px on a canvas 1000 px wide.
constexpr float kFloatTolerance = 0.0001f;

// NaN has to be caught before the clamp, because std::clamp compares with < and would hand NaN
// straight back. It becomes 0, the left or top side.
double unit(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

bool moved(float a, float b) { return std::fabs(a - b) > kFloatTolerance; }

}  // namespace

// The distances to the four sides are compared and the nearest side wins if it is closer than
// kZoneEdge. For (0.05, 0.02) the distances are 0.05, 0.95, 0.02 and 0.98, so the result is Top.
// Points outside the pane are pulled onto its border first.
core::PaneDropZone pane_drop_zone(double fx, double fy) {
  fx = unit(fx);
  fy = unit(fy);
  const double d[] = {fx, 1 - fx, fy, 1 - fy};
  const double m = *std::min_element(std::begin(d), std::end(d));
  if (m >= kZoneEdge) return core::PaneDropZone::Center;
  static constexpr core::PaneDropZone kEdges[] = {core::PaneDropZone::Left, core::PaneDropZone::Right,
                                                  core::PaneDropZone::Top, core::PaneDropZone::Bottom};
  // Comparing doubles with == is exact here, since m is a copy of one of these elements. The order
  // of d and kEdges must match, and it also settles ties: (0.25, 0.25) gives Left, not Top.
  for (size_t i = 0; i < 4; ++i)
    if (d[i] == m) return kEdges[i];
  return core::PaneDropZone::Center;
}

// Replaces the whole marker set, so nothing from an earlier drag stays marked.
void TerminalWorkspace::start_drag(const DragMarkers& markers) {
  markers_ = markers;
  host_.redraw();
}

void TerminalWorkspace::clear_drag_markers(bool dragging) {
  if (!dragging) markers_ = DragMarkers{};
}

// Reorders while the pointer moves instead of waiting for the drop. Each step only schedules a
// save; finish_tab_drag writes the result. The marker is set before any lookup, so it is set even
// if the page or tab is unknown.
void TerminalWorkspace::drag_tab_to(const std::string& page_id, const std::string& tab_id, double x) {
  markers_.tab = tab_id;
  if (!shown()) return;
  core::TerminalPage* page = shown_mut().page(page_id);
  if (!page) return;
  auto at = std::find_if(page->tabs.begin(), page->tabs.end(),
                         [&](const core::TerminalTab& t) { return t.id == tab_id; });
  if (at == page->tabs.end()) return;
  const size_t i = static_cast<size_t>(at - page->tabs.begin());
  size_t target = i;
  for (size_t k = 0; k < page->tabs.size(); ++k) {
    if (k == i) continue;
    auto b = tab_bounds_.find(page->tabs[k].id);
    // A tab without recorded bounds cannot be compared with the pointer, so it is passed over.
    if (b == tab_bounds_.end()) continue;
    const double centre = b->second.x + b->second.width * 0.5;
    // Going left, the first tab whose centre is more than 3 px right of the pointer is the
    // farthest one passed, so the search stops. Going right there is no break and the last match
    // wins: with centres 150 and 250, x = 254 passes both and the first tab lands at index 2.
    if (k < i && x < centre - 3) {
      target = k;
      break;
    }
    if (k > i && x > centre + 3) target = k;
  }
  if (target == i || !page->move_tab(i, target)) return;
  schedule_save();
  host_.redraw();
}

// Same search as drag_tab_to, along y and with a 2 px margin: a row from 0 to 30 has its middle at
// 15, so a page from below takes its place only when y is under 13.
void TerminalWorkspace::drag_page_to(const std::string& page_id, double y) {
  markers_.page = page_id;
  if (!shown()) return;
  auto& ws = shown_mut();
  auto at = std::find_if(ws.pages.begin(), ws.pages.end(), [&](const core::TerminalPage& p) { return p.id == page_id; });
  if (at == ws.pages.end()) return;
  const size_t i = static_cast<size_t>(at - ws.pages.begin());
  size_t target = i;
  for (size_t k = 0; k < ws.pages.size(); ++k) {
    if (k == i) continue;
    auto b = page_bounds_.find(ws.pages[k].id);
    if (b == page_bounds_.end()) continue;
    const double mid = b->second.y + b->second.height / 2;
    if (k < i && y < mid - 2) {
      target = k;
      break;
    }
    if (k > i && y > mid + 2) target = k;
  }
  if (target == i || !ws.move_page(page_id, target)) return;
  schedule_save();
  host_.redraw();
}

// Saves at once rather than leaving the last reorder to the scheduled save.
void TerminalWorkspace::finish_tab_drag() {
  markers_.tab.reset();
  save_layout();
  host_.redraw();
}

void TerminalWorkspace::finish_page_drag() {
  markers_.page.reset();
  save_layout();
  host_.redraw();
}

// Unlike the tab and page drags this saves nothing itself; drag_split_to has already scheduled a
// save for each ratio it changed.
void TerminalWorkspace::finish_split_drag() {
  markers_.split.reset();
  host_.redraw();
}

// Finds the pane under the pointer and turns the pointer position into fractions of that pane for
// pane_drop_zone. The result stays in markers_.drop_target, which drop_pane later consumes.
void TerminalWorkspace::update_pane_drop_target(const std::string& pane_id, double x, double y) {
  bool changed = false;
  if (markers_.pane != pane_id) {
    markers_.pane = pane_id;
    changed = true;
  }
  std::optional<PaneDropTarget> target;
  if (const auto* tab = active_tab()) {
    // Only panes drawn now can be targets: a zoom hides the others.
    std::vector<std::string> leaves = tab->root.leaf_ids();
    if (tab->zoomed_pane && tab->root.contains_leaf(*tab->zoomed_pane)) leaves = {*tab->zoomed_pane};
    for (const auto& id : leaves) {
      if (id == pane_id) continue;
      auto b = pane_bounds_.find(id);
      if (b == pane_bounds_.end() || !b->second.contains(x, y)) continue;
      // Keeps the divisions below away from zero and from areas too small to have meaningful
      // zones.
      if (b->second.width <= 1 || b->second.height <= 1) continue;
      const double fx = (x - b->second.x) / b->second.width;
      const double fy = (y - b->second.y) / b->second.height;
      target = PaneDropTarget{id, pane_drop_zone(fx, fy)};
      break;
    }
  }
  // Pointer moves within one zone yield an equal target and cause no redraw, but a newly dragged
  // pane is drawn even without a target.
  if (target == markers_.drop_target && !changed) return;
  markers_.drop_target = std::move(target);
  host_.redraw();
}

// Takes the target out of the markers before moving, so the redraw at the end shows neither the
// pane nor the zone as marked. Without a target, or if move_pane refuses, only that redraw
// happens.
void TerminalWorkspace::drop_pane(const std::string& pane_id) {
  markers_.pane.reset();
  const auto target = std::exchange(markers_.drop_target, std::nullopt);
  auto* tab = target ? active_tab_mut() : nullptr;
  if (tab && tab->move_pane(pane_id, target->pane_id, target->zone)) {
    host_.focus_view(pane_id);
    save_layout();
  }
  host_.redraw();
}

// Without a target tab the pane gets a new tab on the target page.
void TerminalWorkspace::move_pane_to_page(const std::string& source_page, const std::string& source_tab,
                                          const std::string& pane_id, const std::string& target_page,
                                          const std::optional<std::string>& target_tab) {
  markers_.pane.reset();
  markers_.drop_target.reset();
  if (!shown()) return;
  auto& ws = shown_mut();
  const core::TerminalPage* source = ws.page(source_page);
  if (!target_tab && source && source_page == target_page) {
    auto it = std::find_if(source->tabs.begin(), source->tabs.end(),
                           [&](const core::TerminalTab& t) { return t.id == source_tab; });
    // A tab's only pane would just trade its tab for an identical new one on the same page, so
    // nothing is done.
    if (it != source->tabs.end() && it->pane_ids().size() < 2) return;
  }
  if (!ws.move_pane(source_page, source_tab, pane_id, target_page, target_tab)) return;
  ws.normalize();
  // The move can change which tab is active, so that tab's views are ensured before one of them is
  // focused.
  ensure_active_tab_views();
  host_.focus_view(pane_id);
  save_layout();
  host_.redraw();
}

// A vertical axis stacks the panes, so y and the height give the ratio. The raw value may lie
// outside 0 to 1 and set_split_ratio limits it: with bounds at y 100 and height 400, y = 900 gives
// 2.0, which is stored as 0.85.
void TerminalWorkspace::drag_split_to(const std::string& split_id, core::SplitAxis axis, double x, double y) {
  markers_.split = split_id;
  auto b = split_bounds_.find(split_id);
  if (b == split_bounds_.end()) return;
  double ratio;
  if (axis == core::SplitAxis::vertical) {
    if (b->second.height <= 1) return;
    ratio = (y - b->second.y) / b->second.height;
  } else {
    if (b->second.width <= 1) return;
    ratio = (x - b->second.x) / b->second.width;
  }
  auto* tab = active_tab_mut();
  if (!tab || !tab->root.set_split_ratio(split_id, static_cast<float>(ratio))) return;
  schedule_save();
  host_.redraw();
}

void TerminalWorkspace::reset_split_ratio(const std::string& split_id) {
  auto* tab = active_tab_mut();
  if (!tab || !tab->root.set_split_ratio(split_id, 0.5f)) return;
  save_layout();
  host_.redraw();
}

// grab_x and grab_y are the pointer's offset inside the pane; subtracting them keeps the pane from
// jumping its corner to the pointer.
void TerminalWorkspace::drag_floating_pane_to(const std::string& pane_id, double grab_x, double grab_y, double x,
                                              double y) {
  if (!canvas_bounds_ || canvas_bounds_->width <= 1 || canvas_bounds_->height <= 1) return;
  auto* tab = active_tab_mut();
  if (!tab) return;
  auto f = std::find_if(tab->floating_panes.begin(), tab->floating_panes.end(),
                        [&](const core::FloatingPane& p) { return p.id == pane_id; });
  if (f == tab->floating_panes.end()) return;
  const float old_x = f->x, old_y = f->y;
  f->x = static_cast<float>((x - grab_x - canvas_bounds_->x) / canvas_bounds_->width);
  f->y = static_cast<float>((y - grab_y - canvas_bounds_->y) / canvas_bounds_->height);
  core::floating_pane_clamp_rect(*f);
  // Compared after the clamp, so pulling a pane further against an edge it already touches neither
  // saves nor redraws.
  if (!moved(f->x, old_x) && !moved(f->y, old_y)) return;
  schedule_save();
  host_.redraw();
}

void TerminalWorkspace::resize_floating_pane_to(const std::string& pane_id, FloatingResizeEdge edge, double x,
                                                double y) {
  if (!canvas_bounds_ || canvas_bounds_->width <= 1 || canvas_bounds_->height <= 1) return;
  const float fx = static_cast<float>(unit((x - canvas_bounds_->x) / canvas_bounds_->width));
  const float fy = static_cast<float>(unit((y - canvas_bounds_->y) / canvas_bounds_->height));
  auto* tab = active_tab_mut();
  if (!tab) return;
  auto f = std::find_if(tab->floating_panes.begin(), tab->floating_panes.end(),
                        [&](const core::FloatingPane& p) { return p.id == pane_id; });
  if (f == tab->floating_panes.end()) return;
  const core::FloatingPane before = *f;
  // The outer min lets the canvas edge win over the minimum width: at x = 0.70 a pointer at the
  // far right gives 0.30, and at x = 0.85 the width stops at 0.15 despite the 0.24 minimum.
  const auto right = [&] { f->width = std::min(1 - f->x, std::max(0.24f, fx - f->x)); };
  const auto bottom = [&] { f->height = std::min(1 - f->y, std::max(0.22f, fy - f->y)); };
  // Holds the right edge r still and moves x. With x = 0.30 and width 0.40, r is 0.70; a pointer
  // at 0.90 stops x at 0.46, leaving the minimum width of 0.24.
  const auto left = [&] {
    const float r = f->x + f->width;
    f->x = std::min(fx, std::max(0.0f, r - 0.24f));
    f->width = r - f->x;
  };
  switch (edge) {
    case FloatingResizeEdge::right: right(); break;
    case FloatingResizeEdge::bottom: bottom(); break;
    case FloatingResizeEdge::bottom_right: right(); bottom(); break;
    case FloatingResizeEdge::left: left(); break;
    case FloatingResizeEdge::bottom_left: left(); bottom(); break;
  }
  core::floating_pane_clamp_rect(*f);
  if (!moved(f->x, before.x) && !moved(f->y, before.y) && !moved(f->width, before.width) &&
      !moved(f->height, before.height))
    return;
  schedule_save();
  host_.redraw();
}

}  // namespace mirvane::desktop
