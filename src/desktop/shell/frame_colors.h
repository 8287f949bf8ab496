// Colours and icons of the main window's own elements: the window's theme
// slot when the window has a theme, else the palette's nearest role.
#pragma once

#include "desktop/kit/kit_icons.h"
#include "desktop/kit/svg_image.h"
#include "desktop/theme/theme_build.h"

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QWidget>

#include <string_view>

namespace mirvane::desktop {

QColor frame_color(const QWidget* widget, ThemeSlot slot, QPalette::ColorRole fallback);
// A kit icon in the widget's muted text colour.
QIcon frame_icon(SvgRenderCache& renders, const QWidget* widget, std::string_view name, int px = 16);

}  // namespace mirvane::desktop
