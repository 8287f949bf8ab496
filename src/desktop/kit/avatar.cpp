#include "desktop/kit/avatar.h"

#include "desktop/kit/avatar_motion.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>

#include <cmath>

namespace mirvane::desktop {

AvatarWidget::AvatarWidget(KitContext& kit, std::string_view avatar, std::string_view seed,
                           int size, bool dark, QWidget* parent)
    : QWidget(parent),
      kit_(kit),
      mascot_(core::parse_mascot_avatar(avatar)),
      text_(QString::fromUtf8(avatar.data(), static_cast<qsizetype>(avatar.size()))),
      disc_(avatar_disc_color(seed, dark)),
      size_(size),
      dark_(dark) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
}

void AvatarWidget::set_pose(double dx, double dy, int8_t tilt) {
  dx_ = dx;
  dy_ = dy;
  tilt_ = tilt;
  posed_ = true;
  update();
}

void AvatarWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(dx_, dy_);
  const qreal dpr = devicePixelRatioF();
  const QSize px(static_cast<int>(std::ceil(size_ * dpr)), static_cast<int>(std::ceil(size_ * dpr)));
  if (mascot_) {
    SharedSvgImage picture;
    if (posed_) {
      picture = kit_.mascots.get(*mascot_->first, *mascot_->second, core::MascotTilted{dark_, tilt_});
    } else {
      picture = kit_.mascots.get(*mascot_->first, *mascot_->second, core::MascotPadded{dark_});
    }
    QImage image = kit_.renders.get(*picture, px);
    image.setDevicePixelRatio(dpr);
    p.drawImage(QRectF(0, 0, size_, size_), image);
    return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(disc_);
  p.drawEllipse(QRectF(0, 0, size_, size_));
  QFont font = p.font();
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(0.58 * size_))));
  p.setFont(font);
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(QRectF(0, 0, size_, size_), Qt::AlignCenter, text_);
}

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
  const double dy = 6 - pose.lift;
  avatar_->set_pose(dx, dy, avatar_->is_mascot() ? pose.tilt : 0);
}

void fade_in_frame(QWidget* widget, double t) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  effect->setOpacity(std::clamp(t, 0.0, 1.0));
}

}  // namespace mirvane::desktop
