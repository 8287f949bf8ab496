#include "desktop/shell/frame_colors.h"

#include "desktop/style/window_style.h"

namespace mirvane::desktop {

QColor frame_color(const QWidget* widget, ThemeSlot slot, QPalette::ColorRole fallback) {
  if (const BuiltTheme* theme = theme_of(widget)) return theme_color(*theme, slot);
  return widget->palette().color(fallback);
}

QIcon frame_icon(SvgRenderCache& renders, const QWidget* widget, std::string_view name, int px) {
  const QColor color = frame_color(widget, ThemeSlot::MutedText, QPalette::PlaceholderText);
  return QIcon(kit_icon_pixmap(renders, name, color, px, widget->devicePixelRatioF()));
}

}  // namespace mirvane::desktop
