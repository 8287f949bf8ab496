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
// A kit icon in the widget's muted text colour: the colour of the theme
// its window shows when the icon is drawn, so it follows every change of
// theme. `renders` must outlive the icon; the widget may go first (the
// application palette's colour then).
QIcon frame_icon(SvgRenderCache& renders, const QWidget* widget, std::string_view name, int px = 16);
// The same in another slot of the theme, `fallback` without one.
QIcon frame_icon_in(SvgRenderCache& renders, const QWidget* widget, std::string_view name, ThemeSlot slot,
                    QPalette::ColorRole fallback, int px = 16);

}  // namespace mirvane::desktop
