#include "desktop/kit/menu_row_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace mirvane::desktop {

namespace {

constexpr int kHeight = 32;
constexpr int kPadding = 8;

}  // namespace

MenuRowButton::MenuRowButton(const QString& label, bool checked, QWidget* parent) : QPushButton(parent) {
  setFlat(true);
  setCheckable(true);
  setChecked(checked);
  setFixedHeight(kHeight);
  setCursor(Qt::PointingHandCursor);
  setText(QString(label).replace('&', QStringLiteral("&&")));
}

QSize MenuRowButton::sizeHint() const {
  const QString shown = QString(text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
  return QSize(fontMetrics().horizontalAdvance(shown) + 2 * kPadding, kHeight);
}

void MenuRowButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString label = option.text;
  // The style draws the panel and the focus frame; the label goes at the
  // left, where the style would centre it.
  option.text.clear();
  painter.drawControl(QStyle::CE_PushButton, option);
  const QRect room = rect().adjusted(kPadding, 0, -kPadding, 0);
  style()->drawItemText(&painter, room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, option.palette,
                        isEnabled(), label, QPalette::ButtonText);
}

}  // namespace mirvane::desktop
