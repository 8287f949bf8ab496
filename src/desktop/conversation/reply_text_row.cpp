/*
 * Finds the theme for a view and passes it, with the view's caches and link handler, to
 * `reply_markdown`, so that callers need not deal with themes.
 */
#include "desktop/conversation/reply_text_row.h"

#include "desktop/conversation/reply_markdown.h"
#include "desktop/style/window_style.h"

#include <QPalette>

namespace mirvane::desktop {

BuiltTheme reply_theme(const QWidget& view) {
  if (const BuiltTheme* shown = theme_of(&view)) return *shown;
  // Lightness runs from 0 to 255, so a white window (255) passes false and a black one (0) passes
  // true.
  return build_theme("system", view.palette().color(QPalette::Window).lightness() < 128, Typography{});
}

QWidget* reply_text_row(const QWidget& view, std::string_view markdown, const QString& element_id,
                        std::string_view key_name, const ReplyTextLook& look, QWidget* parent) {
  const BuiltTheme theme = reply_theme(view);
  const ReplyMarkdownLook drawn{look.renders, look.states, &theme, look.ground};
  return reply_markdown(markdown, element_id, key_name, drawn, look.on_link, parent);
}

}  // namespace mirvane::desktop
