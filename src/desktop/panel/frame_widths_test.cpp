#include "desktop/panel/frame_widths.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

FrameWidths widths(float sidebar, float surfaces, bool visible, bool open) {
  FrameWidths w;
  w.sidebar = sidebar;
  w.surfaces = surfaces;
  w.sidebar_visible = visible;
  w.surfaces_open = open;
  return w;
}

TEST(FrameWidths, ShownWidthsLeaveTheCentreItsReserve) {
  struct Case {
    FrameWidths w;
    float width;
    ShownWidths shown;
  };
  const Case cases[] = {
      {widths(260, 360, true, true), 1280, {260, 360}},
      {widths(400, 360, true, false), 1000, {400, 0}},
      {widths(400, 360, true, true), 1000, {280, 300}},
      // Narrower than the minimum when the room is short, down to 0.
      {widths(260, 360, true, false), 600, {180, 0}},
      {widths(260, 360, true, false), 400, {0, 0}},
      // A stored width below the minimum shows the minimum.
      {widths(100, 360, true, false), 1200, {220, 0}},
      {widths(260, 360, false, true), 1000, {0, 360}},
      {widths(260, 360, false, true), 600, {0, 180}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(shown_widths(c.w, c.width), c.shown);
  }
  FrameWidths rail = widths(100, 360, true, false);
  rail.rail_layout = true;
  EXPECT_EQ(shown_widths(rail, 1200).sidebar, 268);
}

TEST(FrameWidths, DragStepsAreClampedAndRepeatsChangeNothing) {
  // The sidebar stops at its drag maximum.
  EXPECT_EQ(resize_panel(widths(260, 360, true, false), PanelDivider::Sidebar, 1400, 900), 600);
  EXPECT_EQ(resize_panel(widths(260, 360, true, false), PanelDivider::Sidebar, 1400, 100), 220);
  // Open surfaces take their share out of the sidebar's room.
  EXPECT_EQ(resize_panel(widths(260, 360, true, true), PanelDivider::Sidebar, 1100, 500), 320);
  // The surfaces never go below their minimum or above their room.
  EXPECT_EQ(resize_panel(widths(260, 360, true, true), PanelDivider::Surfaces, 1400, 1300), 300);
  EXPECT_EQ(resize_panel(widths(260, 360, true, true), PanelDivider::Surfaces, 1400, 700), 700);
  EXPECT_EQ(resize_panel(widths(260, 360, true, true), PanelDivider::Surfaces, 1400, 100), 720);
  // A narrow row keeps the bounds in order.
  EXPECT_EQ(resize_panel(widths(260, 360, true, true), PanelDivider::Surfaces, 500, 0), 300);
  EXPECT_EQ(resize_panel(widths(260, 360, true, false), PanelDivider::Sidebar, 1400, 260), std::nullopt);
}

}  // namespace
}  // namespace mirvane::desktop
