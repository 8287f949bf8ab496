#include "desktop/kit/banded_paint.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// A picture with a different translucent colour on every device row and
// column, so that a band drawn from the wrong rows shows.
QImage striped(const QSize& device, qreal dpr) {
  QImage image(device, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < device.height(); ++y)
    for (int x = 0; x < device.width(); ++x)
      image.setPixelColor(x, y, QColor((x * 7) % 256, (y * 5) % 256, (x + y) % 256, 40 + (y * 3) % 200));
  image.setDevicePixelRatio(dpr);
  return image;
}

QImage page(const QSize& device, qreal dpr) {
  QImage out(device, QImage::Format_ARGB32_Premultiplied);
  out.fill(QColor(250, 248, 240));
  out.setDevicePixelRatio(dpr);
  return out;
}

// Drawn in bands, a picture of any height lands where and as it does
// drawn at once, on whole and fractional scales.
TEST(BandedPaint, AnImageDrawnInBandsIsTheImageDrawnAtOnce) {
  struct Case {
    const char* name;
    qreal dpr;
    QSize device;  // the picture's size in device pixels
  };
  const Case cases[] = {
      {"short", 1, QSize(40, 30)},
      {"many bands and a part", 1, QSize(300, 211)},
      {"two device pixels a pixel", 2, QSize(120, 322)},
      {"fractional scale", 1.5, QSize(90, 241)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage picture = striped(c.device, c.dpr);
    const QSize target = c.device + QSize(20, 20);
    QImage at_once = page(target, c.dpr);
    {
      QPainter p(&at_once);
      p.drawImage(QPoint(5, 7), picture);
    }
    QImage banded = page(target, c.dpr);
    {
      QPainter p(&banded);
      draw_image_in_bands(p, QPoint(5, 7), picture);
    }
    EXPECT_EQ(banded, at_once);
  }
}

}  // namespace
}  // namespace mirvane::desktop
