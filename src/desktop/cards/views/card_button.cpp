#include "desktop/cards/views/card_button.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace mirvane::desktop {

namespace {

constexpr int kRadius = 6;
// The border and the padding: the contents' inset from each side.
constexpr int kInsetX = 1 + 8;
constexpr int kInsetY = 1 + 3;

QRect contents_of(const QRect& r) { return r.adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY); }

}  // namespace

CardButton::CardButton(QWidget* parent) : QPushButton(parent) {}

void CardButton::set_panel(const QColor& background, const QColor& border) {
  if (panel_.set_look(border, background, kRadius)) update();
}

QSize CardButton::sizeHint() const {
  // What QPushButton measures for its text and icon, inside the panel's
  // border and padding.
  ensurePolished();
  int w = 0;
  int h = 0;
  if (!icon().isNull()) {
    w += iconSize().width() + 4;
    h = std::max(h, iconSize().height());
  }
  const QString shown = text().isEmpty() ? QStringLiteral("XXXX") : text();
  const QSize sz = fontMetrics().size(Qt::TextShowMnemonic, shown);
  if (!text().isEmpty() || w == 0) w += sz.width();
  if (!text().isEmpty() || h == 0) h = std::max(h, sz.height());
  return {w + 2 * kInsetX, h + 2 * kInsetY};
}

void CardButton::hideEvent(QHideEvent* event) {
  panel_.forget();
  QPushButton::hideEvent(event);
}

void CardButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const qreal dpr = devicePixelRatioF();
  panel_.paint(p, size(), dpr);
  if (icon().isNull()) return;
  // An icon-only button's icon, centred in the contents as the style
  // places a push button's label.
  QStyleOptionButton opt;
  initStyleOption(&opt);
  opt.rect = contents_of(rect());
  opt.state &= ~(QStyle::State_Sunken | QStyle::State_On);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  style()->drawControl(QStyle::CE_PushButtonLabel, &opt, &p, this);
}

}  // namespace mirvane::desktop
