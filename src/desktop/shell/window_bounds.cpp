/*
 * Computes window rectangles by integer arithmetic alone, without clamping them to the screen.
 */
#include "desktop/shell/window_bounds.h"

namespace mirvane::desktop {

WindowRect centred_on(const WindowRect& screen, int width, int height) {
  // 1280 by 820 on a 1920 by 1080 screen at 0,0 gives x 320 and y 130.
  return {screen.x + (screen.width - width) / 2, screen.y + (screen.height - height) / 2, width,
          height};
}

WindowRect main_window_bounds(const std::optional<WindowRect>& active, const WindowRect& screen) {
  if (!active) return centred_on(screen, kMainWindowWidth, kMainWindowHeight);
  return {active->x + kCascadeStep, active->y + kCascadeStep, active->width, active->height};
}

}  // namespace mirvane::desktop
