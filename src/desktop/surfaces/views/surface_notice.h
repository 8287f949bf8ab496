// The centred muted text surfaces show for empty, loading and error
// states: fills its parent, wraps, 1.5 rem from both sides. It adds no
// translation: the caller passes the translated text.
#pragma once

#include "desktop/theme/theme_build.h"

#include <QLabel>

#include <string_view>

namespace mirvane::desktop {

QLabel* surface_notice(std::string_view text, const BuiltTheme& theme, QWidget* parent = nullptr);
// Colours a notice made above in `theme` (a new theme was chosen).
void set_surface_notice_theme(QLabel* notice, const BuiltTheme& theme);
// Changes the text of a notice made above.
void set_surface_notice_text(QLabel* notice, std::string_view text);

}  // namespace mirvane::desktop
