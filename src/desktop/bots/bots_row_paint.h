// Paints one row of the Bots section into the sidebar list: the avatar (a
// group's stack), the name with the "Cloud" badge, the preview line, and
// the "Working" label or the unread dot; the row's "…" button while
// hovered. Texts come in already translated or as data, drawn as plain
// text.
#pragma once

#include "desktop/bots/bots_section.h"
#include "desktop/kit/kit_context.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRect>

namespace mirvane::desktop {

struct BotsRowColours {
  QColor text;
  QColor muted;
  QColor primary;
  QColor secondary;
  QColor active;
  QColor hover;
  bool dark = false;
};

// The row's height: 56 px at least, two lines of `font` and the padding.
int bots_row_height(const QFont& font);

// `kit` draws mascots; without one avatars are their discs.
void paint_bots_row(QPainter& p, const QRect& r, const BotsRowLook& row, const BotsRowColours& colours,
                    const QFont& font, bool hovered, KitContext* kit);

// The rectangle of the row's "…" button in a row drawn into `r`.
QRect bots_row_menu_rect(const QRect& r);

}  // namespace mirvane::desktop
