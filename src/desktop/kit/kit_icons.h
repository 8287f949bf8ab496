// The kit's icons as pixmaps in a colour, and theme colours as QColors.
#pragma once

#include "desktop/kit/svg_image.h"
#include "desktop/theme/theme_build.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <string_view>

namespace mirvane::desktop {

QColor to_qcolor(const core::Color& c);
inline QColor theme_color(const BuiltTheme& theme, ThemeSlot slot) {
  return to_qcolor(theme.slot(slot));
}

// A colour as a style sheet value: "rgba(r, g, b, alpha)".
QString css_color(const QColor& c);

// The icon "icons/<name>.svg" drawn `px` logical pixels square in `color`
// (its currentColor) at the device pixel ratio `dpr`; a null pixmap for an
// unknown icon. Renders come from `renders`.
QPixmap kit_icon_pixmap(SvgRenderCache& renders, std::string_view name, const QColor& color,
                        int px, qreal dpr = 1.0);

}  // namespace mirvane::desktop
