// Themes applied to Qt windows: each window gets its own palette and font
// from the theme it shows, and keeps the built theme's values (the colour
// slots Qt's palette has no role for, radii, overlay) for the widgets that
// paint themselves. A window asking again for the theme it shows costs a
// comparison; the themes come from the one WindowThemes cache.
//
// UI thread only; `appearance` must outlive this object.
#pragma once

#include "desktop/style/system_appearance.h"
#include "desktop/theme/window_themes.h"

#include <QFont>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// The palette of a built theme: window, text, selection, tool tips, links,
// placeholder and disabled texts from its slots.
QPalette theme_palette(const BuiltTheme& theme);
// The theme's interface font: its family (".SystemUIFont" is Qt's general
// system font) at its size in pixels.
QFont theme_font(const BuiltTheme& theme);

// The theme last applied to the window of `widget` (for a window without
// one, the nearest window it opens from that has one), or null.
const BuiltTheme* theme_of(const QWidget* widget);

class ThemedWindows {
 public:
  // Dialogs (a QDialog window: a project, bot or group dialog, a file
  // chooser, a message box) that show no theme of their own take, as they
  // are polished and each time they show, the palette and font of the
  // window they open from: Qt leaves child windows out of their parent's.
  explicit ThemedWindows(const SystemAppearance& appearance);
  ~ThemedWindows();

  // Applies `id` to `window` ("system" or any unknown id: the system theme
  // in the system's appearance). Returns what WindowThemes said.
  WindowThemes::Applied apply_window_theme(QWidget* window, std::string_view id);
  // The chosen theme, for a window without a theme of its own (new windows).
  WindowThemes::Applied apply_current_theme(QWidget* window);

  // Chooses the theme and applies it to every window that shows the chosen
  // theme.
  void style_apply_theme(std::string_view id);
  void set_typography(Typography typography);
  // Every window builds its theme again.
  void bump_theme_revision();
  // Applies each window's theme again (the system appearance changed).
  void reapply();

  WindowThemes& themes() { return themes_; }

 private:
  struct Shown {
    QPointer<QWidget> window;
    uint64_t id = 0;
    // Shows the chosen theme rather than one of its own.
    bool current = false;
  };
  Shown& entry(QWidget* window);
  WindowThemes::Applied apply(Shown& shown, std::string_view id);

  const SystemAppearance& appearance_;
  WindowThemes themes_;
  // The application's event filter that themes dialogs.
  std::unique_ptr<QObject> dialogs_;
  std::vector<Shown> windows_;
  uint64_t next_id_ = 1;
};

}  // namespace mirvane::desktop
