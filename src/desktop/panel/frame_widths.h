// The widths of the main window's columns: the sidebar and the side
// surfaces beside the centre column, which always keeps 420 px. Computed
// from the stored widths at every layout; a divider drag changes only the
// stored width of its own column.
#pragma once

#include <optional>

namespace mirvane::desktop {

inline constexpr float kCentreReserve = 420;
inline constexpr float kSidebarMinimum = 220;
inline constexpr float kSidebarMinimumRail = 268;
inline constexpr float kSidebarDragMaximum = 600;
inline constexpr float kSurfacesMinimum = 300;
inline constexpr float kSurfacesDragMaximum = 720;
inline constexpr float kSidebarStartWidth = 260;
inline constexpr float kSurfacesStartWidth = 360;

enum class PanelDivider : unsigned char { Sidebar = 0, Surfaces = 1 };

struct FrameWidths {
  // The stored widths (the user's last drag).
  float sidebar = kSidebarStartWidth;
  float surfaces = kSurfacesStartWidth;
  bool sidebar_visible = true;
  bool surfaces_open = false;
  // The "left" sidebar layout of a main window needs a wider sidebar.
  bool rail_layout = false;
};

struct ShownWidths {
  float sidebar = 0;
  float surfaces = 0;
  bool operator==(const ShownWidths&) const = default;
};

float sidebar_minimum(const FrameWidths& w);

// The widths shown in a row `width` wide: the stored widths, narrowed to
// leave the centre its reserve (down to 0, never below).
ShownWidths shown_widths(const FrameWidths& w, float width);

// One drag step of `divider` with the pointer at `x` from the row's left
// edge: the new stored width of that column, or none when it is unchanged.
std::optional<float> resize_panel(const FrameWidths& w, PanelDivider divider, float width, float x);

}  // namespace mirvane::desktop
