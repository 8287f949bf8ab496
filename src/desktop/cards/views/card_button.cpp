#include "desktop/cards/views/card_button.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace mirvane::desktop {

namespace {

// The border's width.
constexpr int kBorder = 1;

}  // namespace

CardButton::CardButton(QWidget* parent) : QPushButton(parent) {}

void CardButton::set_panel(const QColor& background, const QColor& border, int radius, const QMargins& padding) {
  const QMargins inset = padding + QMargins(kBorder, kBorder, kBorder, kBorder);
  const bool moved = inset != inset_;
  inset_ = inset;
  if (moved) updateGeometry();
  if (panel_.set_look(border, background, radius) || moved) update();
}

void CardButton::fit_to_row(int most) {
  row_most_ = most;
  apply_row_width();
}

void CardButton::apply_row_width() {
  QLayout* row = layout();
  if (!row_most_ || !row) return;
  const int width = std::min(row->sizeHint().width(), *row_most_);
  if (width != minimumWidth()) setMinimumWidth(width);
}

bool CardButton::event(QEvent* event) {
  const bool handled = QPushButton::event(event);
  // The row asks again once a label in it measures anew (a font or text
  // change), and the button's own font change comes after its children's.
  if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::FontChange) apply_row_width();
  return handled;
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
  return {w + inset_.left() + inset_.right(), h + inset_.top() + inset_.bottom()};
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
  opt.rect = rect().marginsRemoved(inset_);
  opt.state &= ~(QStyle::State_Sunken | QStyle::State_On);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  style()->drawControl(QStyle::CE_PushButtonLabel, &opt, &p, this);
}

}  // namespace mirvane::desktop
