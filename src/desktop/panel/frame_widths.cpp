/*
 * Turns the stored column widths into the ones drawn, and a divider position into a new stored
 * width. The sidebar is sized first and the surfaces get what is left, so drawing and dragging
 * both start from sidebar_in_use and agree on the split. Nothing is kept between calls.
 */
#include "desktop/panel/frame_widths.h"

#include <algorithm>

namespace mirvane::desktop {

float sidebar_minimum(const FrameWidths& w) {
  return w.rail_layout ? kSidebarMinimumRail : kSidebarMinimum;
}

namespace {

// The sidebar's width in use: open surfaces keep their minimum room.
float sidebar_in_use(const FrameWidths& w, float width) {
  if (!w.sidebar_visible) return 0;
  const float reserve = w.surfaces_open ? kSurfacesMinimum : 0;
  return std::min(std::max(width - kCentreReserve - reserve, 0.0f),
                  std::max(w.sidebar, sidebar_minimum(w)));
}

}  // namespace

ShownWidths shown_widths(const FrameWidths& w, float width) {
  ShownWidths shown;
  shown.sidebar = sidebar_in_use(w, width);
  if (w.surfaces_open)
    shown.surfaces = std::min(std::max(width - shown.sidebar - kCentreReserve, 0.0f), w.surfaces);
  return shown;
}

std::optional<float> resize_panel(const FrameWidths& w, PanelDivider divider, float width, float x) {
  const float s = sidebar_in_use(w, width);
  const float room = width - s - kCentreReserve;
  const float f = w.surfaces_open ? std::min(std::max(room, 0.0f), w.surfaces) : 0;
  float next = 0;
  float stored = 0;
  if (divider == PanelDivider::Surfaces) {
    // The outer max keeps clamp's bounds in order: with surfaces open in a 500 px row, room is 80,
    // so upper becomes 300.
    const float upper = std::max(std::min(room, kSurfacesDragMaximum), kSurfacesMinimum);
    next = std::clamp(width - x, kSurfacesMinimum, upper);
    stored = w.surfaces;
  } else {
    const float lower = sidebar_minimum(w);
    const float upper = std::max(std::min(width - f - kCentreReserve, kSidebarDragMaximum), lower);
    next = std::clamp(x, lower, upper);
    stored = w.sidebar;
  }
  // Compared with the stored width, which can differ from the shown one.
  if (next == stored) return std::nullopt;
  return next;
}

}  // namespace mirvane::desktop
