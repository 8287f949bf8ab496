#include "desktop/kit/label_picture.h"

#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QStyle>
#include <QTimer>

#include <cmath>

namespace mirvane::desktop {

namespace {

// A label whose picture would hold more device pixels than this (1 MiB)
// paints directly.
constexpr qint64 kMostPicturePixels = qint64(1) << 18;

}  // namespace

bool LabelPicture::Look::operator==(const Look& o) const {
  return text == o.text && size == o.size && dpr == o.dpr && enabled == o.enabled && active == o.active &&
         alignment == o.alignment && wrap == o.wrap && margin == o.margin && indent == o.indent &&
         contents == o.contents && frame == o.frame && line_width == o.line_width &&
         mid_line_width == o.mid_line_width && direction == o.direction && style == o.style &&
         foreground == o.foreground && font == o.font &&
         (palette.cacheKey() == o.palette.cacheKey() || palette == o.palette);
}

LabelPicture::LabelPicture(QLabel& label, QColor background)
    : QObject(&label), label_(label), background_(background) {}

void LabelPicture::set_background(QColor background) {
  if (background == background_) return;
  background_ = background;
  have_picture_ = false;
  picture_ = QPixmap();
  unchanged_paints_ = 0;
}

LabelPicture::Look LabelPicture::look() const {
  Look l;
  l.text = label_.text();
  l.size = label_.size();
  l.dpr = label_.devicePixelRatioF();
  l.font = label_.font();
  l.palette = label_.palette();
  l.foreground = label_.foregroundRole();
  l.enabled = label_.isEnabled();
  l.active = label_.isActiveWindow();
  l.alignment = static_cast<int>(label_.alignment());
  l.wrap = label_.wordWrap();
  l.margin = label_.margin();
  l.indent = label_.indent();
  l.contents = label_.contentsMargins();
  l.frame = label_.frameStyle();
  l.line_width = label_.lineWidth();
  l.mid_line_width = label_.midLineWidth();
  l.direction = label_.layoutDirection();
  l.style = label_.style();
  return l;
}

bool LabelPicture::can_picture() const {
  if (!background_.isValid() || background_.alpha() != 255) return false;
  const qreal dpr = label_.devicePixelRatioF();
  if (dpr != std::floor(dpr)) return false;
  const QSize device = (QSizeF(label_.size()) * dpr).toSize();
  if (device.isEmpty() || qint64(device.width()) * device.height() > kMostPicturePixels) return false;
  // Plain text has no links: only selecting or editing draws more.
  const Qt::TextInteractionFlags drawn_by_use =
      Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
  if (label_.textFormat() != Qt::PlainText || (label_.textInteractionFlags() & drawn_by_use)) return false;
  if (!label_.pixmap().isNull() || label_.autoFillBackground() || label_.testAttribute(Qt::WA_StyledBackground))
    return false;
  // A style sheet's rules (its own or an ancestor's) may change what the
  // label draws without any of the above changing.
  return label_.styleSheet().isEmpty() && !label_.style()->inherits("QStyleSheetStyle");
}

bool LabelPicture::valid() const { return have_picture_ && !making_ && look() == picture_look_ && can_picture(); }

void LabelPicture::paint(QPaintEvent* event, const std::function<void(QPaintEvent*)>& paint_label) {
  if (!making_ && have_picture_) {
    if (look() == picture_look_ && can_picture()) {
      QPainter p(&label_);
      p.drawPixmap(QPoint(0, 0), picture_);
      return;
    }
    have_picture_ = false;
    picture_ = QPixmap();
  }
  paint_label(event);
  if (making_) return;
  Look now = look();
  unchanged_paints_ = now == last_look_ ? unchanged_paints_ + 1 : 1;
  last_look_ = std::move(now);
  // A label painted twice with nothing changed in between is likely to be
  // painted so again: its picture is made once the paint is over (a widget
  // renders outside paint events only).
  if (unchanged_paints_ >= 2 && !make_posted_ && can_picture()) {
    make_posted_ = true;
    QTimer::singleShot(0, this, [this] { make(); });
  }
}

void LabelPicture::make() {
  make_posted_ = false;
  if (have_picture_ || unchanged_paints_ < 2 || !label_.isVisible() || !can_picture()) return;
  Look now = look();
  if (!(now == last_look_)) return;
  const QSize device = (QSizeF(label_.size()) * now.dpr).toSize();
  QPixmap picture(device);
  picture.setDevicePixelRatio(now.dpr);
  picture.fill(background_);
  making_ = true;
  label_.render(&picture, QPoint(), QRegion(label_.rect()), QWidget::RenderFlags());
  making_ = false;
  picture_ = std::move(picture);
  picture_look_ = std::move(now);
  have_picture_ = true;
}

}  // namespace mirvane::desktop
