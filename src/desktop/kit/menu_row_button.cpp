/*
 * Sizes and paints a flat row whose label is stored with each "&" doubled. sizeHint() and
 * paintEvent() both undo the doubling to measure what is seen, and both take the space before the
 * label from icon_room(), so the hinted width fits what is painted.
 */
#include "desktop/kit/menu_row_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace mirvane::desktop {

namespace {

constexpr int kHeight = 32;
constexpr int kPadding = 8;
constexpr int kIcon = 16;

}  // namespace

MenuRowButton::MenuRowButton(const QString& label, bool checked, QWidget* parent) : QPushButton(parent) {
  setFlat(true);
  setCheckable(true);
  setChecked(checked);
  setFixedHeight(kHeight);
  setCursor(Qt::PointingHandCursor);
  setText(QString(label).replace('&', QStringLiteral("&&")));
}

int MenuRowButton::icon_room() const {
  // A reserved room takes precedence over the icon's: 20 px gives 28 with the gap.
  if (leading_ > 0) return leading_ + kPadding;
  return icon().isNull() ? 0 : kIcon + kPadding;
}

void MenuRowButton::set_leading_room(int px) {
  // Zero or less drops the reservation, and the icon's own room counts again.
  leading_ = std::max(0, px);
  updateGeometry();
  update();
}

QSize MenuRowButton::sizeHint() const {
  const QString shown = QString(text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
  const int icon = icon_room();
  return QSize(fontMetrics().horizontalAdvance(shown) + 2 * kPadding + icon, kHeight);
}

void MenuRowButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString label = option.text;
  // The style draws the panel and the focus frame; the label goes at the
  // left, where the style would centre it.
  option.text.clear();
  option.icon = QIcon();
  painter.drawControl(QStyle::CE_PushButton, option);
  if (!icon().isNull()) {
    // Rendered at the screen's pixel ratio, so the icon stays sharp on dense displays.
    const QPixmap picture = icon().pixmap(QSize(kIcon, kIcon), devicePixelRatioF());
    painter.drawPixmap(QRect(kPadding, (height() - kIcon) / 2, kIcon, kIcon), picture);
  }
  const QRect room = rect().adjusted(kPadding + icon_room(), 0, -kPadding, 0);
  // The shown text ("&&" is one "&") is cut to the room, then escaped again.
  const QString shown = QString(label).replace(QStringLiteral("&&"), QStringLiteral("&"));
  // Cutting happens on the unescaped text, since a cut through "&&" would leave half a pair and
  // the doubled sign would count as extra width.
  const QString cut = fontMetrics().elidedText(shown, Qt::ElideRight, std::max(0, room.width()));
  style()->drawItemText(&painter, room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, option.palette,
                        isEnabled(), QString(cut).replace('&', QStringLiteral("&&")), QPalette::ButtonText);
}

}  // namespace mirvane::desktop
