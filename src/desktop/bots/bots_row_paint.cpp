/*
 * Draws a sidebar row directly with QPainter: background, avatar, status column, then text. The
 * status column comes before the text because its "Working" label can move the text's right edge,
 * and name and preview are elided to whatever width is left. Height, button rectangle and painting
 * share the same padding constants, so a change to one of these shifts them together.
 */
#include "desktop/bots/bots_row_paint.h"

#include "core/model/i18n/i18n.h"
#include "desktop/kit/avatar.h"
#include "desktop/kit/avatar_motion.h"
#include "desktop/kit/avatar_stack.h"

#include <QFontMetrics>
#include <QPainterPath>

#include <algorithm>

namespace mirvane::desktop {

namespace {

constexpr int kAvatar = 36;
constexpr int kPadX = 10;
constexpr int kPadY = 9;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The seed picks the disc's colour, so a bot keeps its colour from one paint to the next. The disc
// branch saves and restores the painter because its pen and brush would otherwise leak into the
// drawing that follows.
void paint_disc_or_mascot(QPainter& p, KitContext* kit, const std::string& avatar, const std::string& seed,
                          QRectF box, const BotsRowColours& c) {
  if (kit) return paint_avatar(p, *kit, avatar, seed, box, c.dark, c.text);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(avatar_disc_color(seed, c.dark));
  p.drawEllipse(box);
  p.restore();
}

QFont scaled(const QFont& font, double factor) {
  QFont f = font;
  if (font.pointSizeF() > 0) f.setPointSizeF(font.pointSizeF() * factor);
  else if (font.pixelSize() > 0) f.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * factor)));
  return f;
}

}  // namespace

// With a line height of 17 the content needs 54, so the minimum of 56 applies and the row is 58;
// with 20 it needs 60 and the row is 62. The final 2 is the one-pixel inset above and below the
// background.
int bots_row_height(const QFont& font) {
  const QFontMetrics fm(font);
  return std::max(56, 2 * fm.height() + 2 + 2 * kPadY) + 2;
}

// Measured from the full row, not the inset background: a row spanning x 0 to 239 puts the
// button's left edge at 201.
QRect bots_row_menu_rect(const QRect& r) { return QRect(r.right() - kPadX - 28, r.center().y() - 14, 28, 28); }

void paint_bots_row(QPainter& p, const QRect& r, const BotsRowLook& row, const BotsRowColours& c, const QFont& font,
                    bool hovered, KitContext* kit) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRect box = r.adjusted(4, 1, -4, -1);
  if (row.selected || hovered) {
    QPainterPath bg;
    bg.addRoundedRect(QRectF(box), 12, 12);
    p.fillPath(bg, row.selected ? c.active : c.hover);
  }
  const int x0 = box.left() + kPadX;
  const QRectF avatar(x0, box.center().y() - kAvatar / 2.0, kAvatar, kAvatar);
  if (row.kind == BotsSectionEntry::Kind::Bot) {
    paint_disc_or_mascot(p, kit, row.avatar, row.bot_id, avatar, c);
  } else if (row.members.empty()) {
    // No member resolved, so one group symbol stands in, with a fixed seed that gives such groups
    // the same disc colour.
    paint_disc_or_mascot(p, kit, "\U0001F465", "group", avatar, c);
  } else {
    const std::size_t shown = std::min<std::size_t>(row.members.size(), 3);
    const auto circles = avatar_stack_circles(shown, kAvatar);
    for (std::size_t i = 0; i < shown; ++i) {
      // The circles are relative to the stack's own corner and are moved into the avatar square
      // here.
      const QRectF at(avatar.left() + circles[i].left, avatar.top() + circles[i].top, circles[i].side, circles[i].side);
      paint_disc_or_mascot(p, kit, row.members[i].first, row.members[i].second, at, c);
    }
  }

  // The status column: "Working", the unread dot, or the "…" button.
  const int right = box.right() - kPadX;
  // This space is reserved even when no mark is drawn, so the text keeps its width as the dot or
  // button comes and goes. In a 240-pixel row the text ends at 191, ten pixels before the button.
  int text_right = right - 24 - 10;
  QFont small = font;
  const QFontMetrics fm(font);
  // The marks exclude one another: hovering hides both the label and the dot, and a working bot's
  // label hides the dot.
  if (hovered) {
    const QRect menu = bots_row_menu_rect(r);
    p.setPen(c.muted);
    for (int i = -1; i <= 1; ++i) {
      p.setBrush(c.muted);
      p.drawEllipse(QPointF(menu.center().x() + i * 5, menu.center().y()), 1.5, 1.5);
    }
  } else if (row.working) {
    const QString working = qs(core::i18n_translate_owned("Working"));
    const int w = fm.horizontalAdvance(working);
    p.setPen(c.muted);
    p.drawText(QRect(right - w, box.top(), w, box.height()), Qt::AlignVCenter | Qt::AlignRight, working);
    // A label wider than 24 pushes the text further left: at 50 wide, 225 - 50 - 10 gives 165
    // instead of 191.
    text_right = std::min(text_right, right - w - 10);
  } else if (row.unread) {
    p.setPen(Qt::NoPen);
    p.setBrush(c.primary);
    p.drawEllipse(QRectF(right - 8, box.center().y() - 4, 8, 8));
  }

  // The text column.
  const int tx = x0 + kAvatar + 10;
  const int width = std::max(0, text_right - tx);
  QFont name_font = font;
  // The heavier weight still tells an unread row apart while its dot is hidden.
  name_font.setWeight(row.unread ? QFont::DemiBold : QFont::Medium);
  const QFontMetrics nfm(name_font);
  const int line = fm.height();
  const bool two = row.preview.has_value();
  // Two lines are centred as a block of 2 * line + 2, a single line on its own.
  const int top = two ? box.center().y() - line - 1 : box.center().y() - line / 2;
  int name_width = width;
  QString badge;
  int badge_w = 0;
  if (row.cloud) {
    badge = qs(core::i18n_translate_owned("Cloud"));
    small = scaled(font, 0.72);
    badge_w = QFontMetrics(small).horizontalAdvance(badge) + 12;
    // The badge's room is taken off before eliding, so a long name is shortened and the badge
    // stays whole.
    name_width = std::max(0, width - badge_w - 6);
  }
  const QString name = nfm.elidedText(qs(row.name), Qt::ElideRight, name_width);
  p.setFont(name_font);
  p.setPen(c.text);
  p.drawText(QRect(tx, top, name_width, line), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, name);
  if (row.cloud) {
    // Placed after the elided name's real width, so the badge follows a short name closely.
    const int bx = tx + nfm.horizontalAdvance(name) + 6;
    const QRectF b(bx, top + 2, badge_w, line - 4);
    QPainterPath path;
    path.addRoundedRect(b, 4, 4);
    p.fillPath(path, c.secondary);
    p.setFont(small);
    p.setPen(c.muted);
    p.drawText(b, Qt::AlignCenter, badge);
  }
  if (two) {
    const QFont preview_font = scaled(font, 0.86);
    const QFontMetrics pfm(preview_font);
    p.setFont(preview_font);
    p.setPen(c.muted);
    p.drawText(QRect(tx, top + line + 2, width, line), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               pfm.elidedText(qs(*row.preview), Qt::ElideRight, width));
  }
  p.restore();
}

}  // namespace mirvane::desktop
