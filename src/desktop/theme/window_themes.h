// The themes of the desktop's windows: the chosen theme and typography, a
// revision that every change raises, and a cache of built themes keyed by
// (theme id, dark appearance, revision), so a window asking again for the
// theme it already shows costs a comparison and switching between windows
// of different themes reuses what was built. One per UI thread.
//
// The terminal palette of the theme last installed is process-wide (the
// terminal views read it from their own threads).
#pragma once

#include "desktop/theme/theme_build.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// The palette of the theme last installed, if it has one.
std::optional<TerminalRgb> terminal_palette();

struct WindowThemeKey {
  std::string id;
  bool dark = false;
  uint64_t revision = 0;
  auto operator<=>(const WindowThemeKey&) const = default;
};

class WindowThemes {
 public:
  // What a window is to show.
  struct Applied {
    const BuiltTheme* theme = nullptr;
    // False when the window already shows it (nothing to repaint).
    bool changed = false;
    // True when it was built now rather than taken from the cache.
    bool built = false;
  };

  // The chosen theme ("system" when none), its change raising the revision.
  void set_current(std::optional<std::string> id);
  std::string current() const { return current_.value_or("system"); }
  void set_typography(Typography t);
  const Typography& typography() const { return typography_; }
  // Makes every window rebuild at its next paint.
  void bump_revision();
  uint64_t revision() const { return revision_; }

  // The theme of `window` for theme `id` in appearance `system_dark`;
  // installs its terminal palette.
  Applied apply(uint64_t window, std::string_view id, bool system_dark);
  // The theme id last applied to `window`.
  std::optional<std::string> window_theme(uint64_t window) const;
  size_t cached() const { return cache_.size(); }

 private:
  std::optional<std::string> current_;
  Typography typography_;
  uint64_t revision_ = 0;
  // Per window: the theme id and the key it shows (Qt keeps a palette per
  // window, so each window remembers its own).
  std::map<uint64_t, std::string> windows_;
  std::map<uint64_t, WindowThemeKey> shown_;
  std::map<WindowThemeKey, BuiltTheme> cache_;
};

}  // namespace mirvane::desktop
