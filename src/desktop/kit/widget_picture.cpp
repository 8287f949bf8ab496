/*
 * Stands a stored pixmap in for a widget's own painting once its paints repeat unchanged. paint()
 * copies from the pixmap while the look recorded at its making still matches; otherwise it drops
 * the pixmap, paints directly and counts equal looks in a row. The second of these posts make(),
 * which checks the conditions again and renders the widget. That render comes back through paint()
 * with making_ set, so it paints directly and leaves the count alone.
 */
#include "desktop/kit/widget_picture.h"

#include "desktop/kit/banded_paint.h"

#include <QPainter>
#include <QPaintEvent>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace mirvane::desktop {

namespace {

// A widget whose picture would hold more device pixels than this (1 MiB)
// paints directly.
constexpr qint64 kMostPicturePixels = qint64(1) << 18;

}  // namespace

bool WidgetPicture::Look::operator==(const Look& o) const {
  // Equal cache keys settle the palette at once; palettes built apart can differ in key yet hold
  // the same colours, so only then are they compared in full.
  return size == o.size && dpr == o.dpr && enabled == o.enabled && active == o.active &&
         direction == o.direction && style == o.style && drawn == o.drawn && font == o.font &&
         (palette.cacheKey() == o.palette.cacheKey() || palette == o.palette);
}

WidgetPicture::WidgetPicture(QWidget& widget, QColor background, Owner owner)
    : QObject(&widget), widget_(widget), owner_(std::move(owner)), background_(background) {}

void WidgetPicture::set_background(QColor background) {
  // paint() comes through here each time a ground is set, so without this return an unchanged
  // colour would discard the picture on every frame.
  if (background == background_) return;
  background_ = background;
  have_picture_ = false;
  picture_ = QPixmap();
  // Look holds no background, so the count restarts here: two more paints are needed, and a make()
  // already posted finds the count too low and returns.
  unchanged_paints_ = 0;
}

void WidgetPicture::set_ground(QWidget* ground) {
  ground_ = ground;
  if (ground_) set_background(ground_colour());
}

void WidgetPicture::set_ground_or_none(QWidget* ground) {
  set_ground(ground);
  if (!ground) set_background(QColor());
}

QColor WidgetPicture::ground_colour() const {
  return ground_ ? ground_->palette().color(ground_->backgroundRole()) : background_;
}

WidgetPicture::Look WidgetPicture::look() const {
  Look l;
  l.size = widget_.size();
  l.dpr = widget_.devicePixelRatioF();
  l.font = widget_.font();
  l.palette = widget_.palette();
  l.enabled = widget_.isEnabled();
  l.active = widget_.isActiveWindow();
  l.direction = widget_.layoutDirection();
  l.style = widget_.style();
  l.drawn = owner_.drawn();
  return l;
}

bool WidgetPicture::can_picture() const {
  if (!background_.isValid() || background_.alpha() != 255) return false;
  const qreal dpr = widget_.devicePixelRatioF();
  if (dpr != std::floor(dpr)) return false;
  const QSize device = (QSizeF(widget_.size()) * dpr).toSize();
  // Counted in device pixels: 600x400 at ratio 1 is 240000 and fits under 262144, at ratio 2 it is
  // 960000 and does not. Widening to qint64 first keeps the product from overflowing int.
  if (device.isEmpty() || qint64(device.width()) * device.height() > kMostPicturePixels) return false;
  if (widget_.autoFillBackground() || widget_.testAttribute(Qt::WA_StyledBackground)) return false;
  // A style sheet's rules (its own or an ancestor's) may change what the
  // widget draws without any of the above changing.
  if (!widget_.styleSheet().isEmpty() || widget_.style()->inherits("QStyleSheetStyle")) return false;
  return owner_.can_picture();
}

bool WidgetPicture::valid() const {
  return have_picture_ && !making_ && ground_colour() == background_ && look() == picture_look_ && can_picture();
}

void WidgetPicture::paint(QPaintEvent* event, const std::function<void(QPaintEvent*)>& paint_widget) {
  if (ground_) set_background(ground_colour());
  if (!making_ && have_picture_) {
    if (look() == picture_look_ && can_picture()) {
      QPainter p(&widget_);
      for (const QRect& rect : event->region()) copy_in_bands(p, rect, picture_, picture_.devicePixelRatio());
      return;
    }
    have_picture_ = false;
    picture_ = QPixmap();
  }
  paint_widget(event);
  if (making_) return;
  Look now = look();
  // Looks A, A, B, B count 1, 2, 1, 2, so a change always costs at least two direct paints.
  unchanged_paints_ = now == last_look_ ? unchanged_paints_ + 1 : 1;
  last_look_ = std::move(now);
  // A widget painted twice with nothing changed in between is likely to be
  // painted so again: its picture is made once the paint is over (a widget
  // renders outside paint events only).
  if (unchanged_paints_ >= 2 && !make_posted_ && can_picture()) {
    make_posted_ = true;
    // Passing this as the context drops the call if the object is destroyed before the event loop
    // gets to it.
    QTimer::singleShot(0, this, [this] { make(); });
  }
}

void WidgetPicture::make() {
  make_posted_ = false;
  if (have_picture_ || unchanged_paints_ < 2 || !widget_.isVisible() || !can_picture()) return;
  Look now = look();
  // The look may have moved on since the last paint without a new one yet; that next paint then
  // starts the count again.
  if (!(now == last_look_)) return;
  const QSize device = (QSizeF(widget_.size()) * now.dpr).toSize();
  QPixmap picture(device);
  picture.setDevicePixelRatio(now.dpr);
  // The empty render flags below leave out the window background and child widgets, so the ground
  // has to be filled in beforehand.
  picture.fill(background_);
  making_ = true;
  widget_.render(&picture, QPoint(), QRegion(widget_.rect()), QWidget::RenderFlags());
  making_ = false;
  picture_ = std::move(picture);
  picture_look_ = std::move(now);
  have_picture_ = true;
}

QWidget* filling_ancestor(const QWidget& widget) {
  QWidget* w = widget.parentWidget();
  while (w && !w->isWindow() && !w->autoFillBackground()) w = w->parentWidget();
  return w;
}

}  // namespace mirvane::desktop
