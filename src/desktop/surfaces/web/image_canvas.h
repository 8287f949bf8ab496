// A picture fitted into its widget: a raster image drawn at most at its
// own size, or an SVG drawn as large as fits; both keep their aspect ratio
// and sit in the middle.
#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

class QSvgRenderer;

namespace mirvane::desktop {

class ImageCanvas : public QWidget {
 public:
  explicit ImageCanvas(QWidget* parent);
  ~ImageCanvas() override;

  // Whether the picture could be read; a failed one clears the canvas.
  bool set_image(const QByteArray& bytes);
  bool set_svg(const QByteArray& bytes);
  // The size of the picture as read (empty when there is none).
  QSize picture_size() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect target() const;

  QImage image_;
  std::unique_ptr<QSvgRenderer> svg_;
};

}  // namespace mirvane::desktop
