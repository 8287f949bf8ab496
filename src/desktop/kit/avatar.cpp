/*
 * Draws avatars through one routine, paint_avatar, shared by the widget and the pixmap helper: a
 * mascot picture if the text parses as one, else fitted text on a coloured disc. The animated form
 * wraps an AvatarWidget in a slightly larger box and turns clock ticks into poses. Each tick
 * reaches show_frame, which calls set_pose, and that schedules a repaint with the new offset and
 * tilt.
 */
#include "desktop/kit/avatar.h"

#include "desktop/kit/avatar_motion.h"

#include <QGraphicsOpacityEffect>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace mirvane::desktop {

// The avatar text and seed are copied, so the caller's views may end after construction. The kit
// is held by reference and must outlive the widget. mascot_ serves is_mascot(); painting parses
// the text again.
AvatarWidget::AvatarWidget(KitContext& kit, std::string_view avatar, std::string_view seed,
                           int size, bool dark, QWidget* parent)
    : QWidget(parent),
      kit_(kit),
      mascot_(core::parse_mascot_avatar(avatar)),
      text_(QString::fromUtf8(avatar.data(), static_cast<qsizetype>(avatar.size()))),
      disc_(avatar_disc_color(seed, dark)),
      seed_(seed),
      size_(size),
      dark_(dark) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
}

namespace {

// How far the farthest corner of the text's ink lies from the centre of
// `box`, with the text drawn centred in it.
qreal ink_reach(const QFont& font, const QString& text, const QRectF& box) {
  const QFontMetricsF m(font);
  const QRectF ink = m.tightBoundingRect(text);
  if (ink.isEmpty()) return 0;
  // The left end of the baseline for centred text. With ascent 10 and descent 4 the baseline lies
  // 3 px below the centre: -7 + 10.
  const QPointF origin(box.center().x() - m.horizontalAdvance(text) / 2,
                       box.center().y() - (m.ascent() + m.descent()) / 2 + m.ascent());
  const QRectF placed = ink.translated(origin);
  qreal reach = 0;
  for (const QPointF corner : {placed.topLeft(), placed.topRight(), placed.bottomLeft(), placed.bottomRight()}) {
    const QPointF d = corner - box.center();
    reach = std::max(reach, std::hypot(d.x(), d.y()));
  }
  return reach;
}

}  // namespace

void fit_avatar_text(QFont& font, QString& text, const QRectF& box) {
  // A pixel short of the edge, so the antialiased rim stays on the disc.
  const qreal radius = std::max(1.0, std::min(box.width(), box.height()) / 2 - 1);
  // For a box 32 px wide, largest is 19 (18.56 rounded), smallest is 10 (10.24 rounded) and the
  // radius is 15. A reach of 20 at 19 px then gives a first guess of 14, from 19 * 15 / 20 =
  // 14.25.
  const int largest = std::max(1, static_cast<int>(std::lround(0.58 * box.width())));
  const int smallest = std::max(1, std::min(largest, static_cast<int>(std::lround(0.32 * box.width()))));
  font.setPixelSize(largest);
  const qreal reach = ink_reach(font, text, box);
  if (reach <= radius) return;
  // The ink grows with the font size: the size it should fit at, then down
  // a pixel at a time for the rounding of glyph metrics.
  int px = std::clamp(static_cast<int>(largest * radius / reach), smallest, largest);
  font.setPixelSize(px);
  while (px > smallest && ink_reach(font, text, box) > radius) font.setPixelSize(--px);
  if (ink_reach(font, text, box) <= radius) return;
  // Too long even at the smallest size: cut with an ellipsis.
  const QFontMetricsF m(font);
  // The allowed width shrinks a pixel at a time and the first cut that fits is kept, so as much
  // text as possible survives. The font stays at the smallest size.
  for (qreal width = box.width(); width > 0; width -= 1) {
    const QString cut = m.elidedText(text, Qt::ElideRight, width);
    if (ink_reach(font, cut, box) <= radius) {
      text = cut;
      return;
    }
  }
  // Not even an ellipsis fits, so the disc is left without text.
  text.clear();
}

// posed_ stays true from the first call on, so a mascot keeps using the tilted pictures even at
// tilt 0.
void AvatarWidget::set_pose(double dx, double dy, int8_t tilt) {
  dx_ = dx;
  dy_ = dy;
  tilt_ = tilt;
  posed_ = true;
  update();
}

void paint_avatar(QPainter& p, KitContext& kit, std::string_view avatar, std::string_view seed, QRectF box,
                  bool dark, const QColor& text_colour, std::optional<int8_t> tilt) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  // Rounded up to whole device pixels so the picture is not rendered too small: 21 px at a ratio
  // of 1.5 is 31.5, giving 32.
  const QSize px(static_cast<int>(std::ceil(box.width() * dpr)), static_cast<int>(std::ceil(box.height() * dpr)));
  if (auto mascot = core::parse_mascot_avatar(avatar)) {
    SharedSvgImage picture = tilt ? kit.mascots.get(*mascot->first, *mascot->second, core::MascotTilted{dark, *tilt})
                                  : kit.mascots.get(*mascot->first, *mascot->second, core::MascotPadded{dark});
    QImage image = kit.renders.get(*picture, px);
    image.setDevicePixelRatio(dpr);
    p.drawImage(box, image);
    p.restore();
    return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(avatar_disc_color(seed, dark));
  p.drawEllipse(box);
  QFont font = p.font();
  QString text = QString::fromUtf8(avatar.data(), static_cast<qsizetype>(avatar.size()));
  fit_avatar_text(font, text, box);
  p.setFont(font);
  p.setPen(text_colour);
  p.drawText(box, Qt::AlignCenter, text);
  p.restore();
}

QPixmap avatar_pixmap(KitContext& kit, std::string_view avatar, std::string_view seed, int px, qreal dpr, bool dark,
                      const QColor& text_colour) {
  // The pixmap is sized in device pixels but painted in logical ones. Its ratio must be set before
  // the painter starts, as paint_avatar reads it from the device to choose the mascot's
  // resolution.
  QPixmap pm(QSize(px, px) * dpr);
  pm.setDevicePixelRatio(dpr);
  // A new QPixmap holds undefined pixels, so the area around the disc must be cleared first.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  paint_avatar(p, kit, avatar, seed, QRectF(0, 0, px, px), dark, text_colour);
  return pm;
}

void AvatarWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.translate(dx_, dy_);
  paint_avatar(p, kit_, text_.toStdString(), seed_, QRectF(0, 0, size_, size_), dark_,
               palette().color(QPalette::WindowText), posed_ ? std::optional<int8_t>(tilt_) : std::nullopt);
}

// The avatar is a child of this widget, so Qt deletes it. The listener is counted once here and
// given back in the destructor; the two must stay paired or the shared timer would run on, or stop
// too soon. Showing a frame at once gives the avatar its pose before the first tick.
BusyAvatarWidget::BusyAvatarWidget(KitContext& kit, std::string_view avatar,
                                   std::string_view seed, int size, std::string_view element_id,
                                   bool dark, QWidget* parent)
    : QWidget(parent), kit_(kit), avatar_(new AvatarWidget(kit, avatar, seed, size, dark, this)) {
  setObjectName(QString::fromUtf8(element_id.data(), static_cast<qsizetype>(element_id.size())));
  setFixedSize(size + 4, size + 6);
  // The avatar paints its size x size picture moved within the whole box.
  avatar_->setFixedSize(size + 4, size + 6);
  connect(&kit_.avatar_clock, &AvatarClock::tick, this, &BusyAvatarWidget::show_frame);
  kit_.avatar_clock.add_listener();
  show_frame(kit_.avatar_clock.progress());
}

BusyAvatarWidget::~BusyAvatarWidget() { kit_.avatar_clock.remove_listener(); }

void BusyAvatarWidget::show_frame(double t) {
  const WaddlePose pose = mascot_waddle_pose(t);
  // The avatar rests on the box's bottom centre and hops up from there.
  const double dx = 2 + pose.shift;
  // The shift stays within 1.4 px and the lift within 4.5 px, so dx runs from 0.6 to 3.4 and dy
  // from 1.5 to 6. That keeps the picture inside the extra 4 and 6 px.
  const double dy = 6 - pose.lift;
  avatar_->set_pose(dx, dy, avatar_->is_mascot() ? pose.tilt : 0);
}

void fade_in_frame(QWidget* widget, double t) {
  // The cast gives null both without an effect and with one of another kind; setGraphicsEffect
  // then deletes the other one. Later frames reuse the effect made here.
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  effect->setOpacity(std::clamp(t, 0.0, 1.0));
}

}  // namespace mirvane::desktop
