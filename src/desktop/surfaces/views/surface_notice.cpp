/*
 * Builds a label and colours it through its palette, so a later theme change can recolour the same
 * label instead of making a new one.
 */
#include "desktop/surfaces/views/surface_notice.h"

#include "desktop/kit/kit_icons.h"
#include "desktop/kit/style_helpers.h"

namespace mirvane::desktop {

QLabel* surface_notice(std::string_view text, const BuiltTheme& theme, QWidget* parent) {
  auto* label = new QLabel(qstr(text), parent);
  label->setObjectName("surface-notice");
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  const int rem = theme.font_size;
  // In whole pixels: a font size of 14 gives 21 on each side.
  label->setContentsMargins(rem * 3 / 2, 0, rem * 3 / 2, 0);
  set_surface_notice_theme(label, theme);
  QFont font = label->font();
  font.setPixelSize(rem);
  label->setFont(font);
  return label;
}

// Changes the colour alone; margins and font size stay as surface_notice() set them.
void set_surface_notice_theme(QLabel* notice, const BuiltTheme& theme) {
  QPalette pal = notice->palette();
  pal.setColor(QPalette::WindowText, theme_color(theme, ThemeSlot::MutedText));
  notice->setPalette(pal);
}

void set_surface_notice_text(QLabel* notice, std::string_view text) { notice->setText(qstr(text)); }

}  // namespace mirvane::desktop
