// Where a new desktop window goes: plain geometry, no Qt.
#pragma once

#include <optional>

namespace mirvane::desktop {

struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WindowRect&) const = default;
};

inline constexpr int kMainWindowWidth = 1280;
inline constexpr int kMainWindowHeight = 820;
inline constexpr int kMainWindowMinWidth = 940;
// How far right of and below the active window a new main window opens.
inline constexpr int kCascadeStep = 28;

// A `width` by `height` rectangle centred on `screen`.
WindowRect centred_on(const WindowRect& screen, int width, int height);

// A main window's bounds: the active window's size, one cascade step right
// of and below it, when a desktop window is active; otherwise the default
// size centred on `screen`.
WindowRect main_window_bounds(const std::optional<WindowRect>& active, const WindowRect& screen);

}  // namespace mirvane::desktop
