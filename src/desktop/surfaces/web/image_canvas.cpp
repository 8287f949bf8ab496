/*
 * Holds one picture at a time, either a raster image or an SVG renderer, and paints it centred in
 * the widget. Each setter drops the other kind before it reads the new bytes, so whether `svg_` is
 * set tells the sizing and painting code which kind it has. The target rectangle is worked out
 * afresh at each paint.
 */
#include "desktop/surfaces/web/image_canvas.h"

#include <QPainter>
#include <QSvgRenderer>

namespace mirvane::desktop {

ImageCanvas::ImageCanvas(QWidget* parent) : QWidget(parent) {}

ImageCanvas::~ImageCanvas() = default;

bool ImageCanvas::set_image(const QByteArray& bytes) {
  svg_.reset();
  image_ = QImage::fromData(bytes);
  update();
  return !image_.isNull();
}

bool ImageCanvas::set_svg(const QByteArray& bytes) {
  image_ = QImage();
  svg_ = std::make_unique<QSvgRenderer>(bytes);
  if (!svg_->isValid()) svg_.reset();
  update();
  return svg_ != nullptr;
}

QSize ImageCanvas::picture_size() const {
  if (svg_) return svg_->defaultSize();
  return image_.size();
}

QRect ImageCanvas::target() const {
  // A 424 by 324 widget leaves a room of 400 by 300, where an 800 by 300 image is drawn at 400 by
  // 150.
  const QRect room = rect().adjusted(12, 12, -12, -12);
  QSize size = picture_size();
  if (size.isEmpty() || room.isEmpty()) return {};
  // Raster pictures only shrink; drawings grow to fill the room.
  if (svg_ || size.width() > room.width() || size.height() > room.height())
    size = size.scaled(room.size(), Qt::KeepAspectRatio);
  QRect at(QPoint(0, 0), size);
  at.moveCenter(room.center());
  return at;
}

void ImageCanvas::paintEvent(QPaintEvent* event) {
  (void)event;
  const QRect at = target();
  if (at.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (svg_) svg_->render(&p, QRectF(at));
  else p.drawImage(at, image_);
}

}  // namespace mirvane::desktop
