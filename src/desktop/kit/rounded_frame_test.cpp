#include "desktop/kit/rounded_frame.h"

#include "desktop/kit/kit_test_app.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace mirvane::desktop {
namespace {

// The frame as antialiased paths, the border over the background: what the
// nine parts must look like.
QImage reference(const QSize& size, qreal dpr, const QColor& background, const std::optional<QColor>& border,
                 int radius) {
  QImage out(size * dpr, QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(dpr);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(background);
  p.drawRoundedRect(QRectF(0, 0, size.width(), size.height()), radius, radius);
  if (border) {
    p.setPen(QPen(*border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), radius, radius);
  }
  return out;
}

QImage painted(const QSize& size, qreal dpr, RoundedFrame& frame) {
  QImage out(size * dpr, QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(dpr);
  out.fill(Qt::transparent);
  QPainter p(&out);
  frame.paint(p, QRect(QPoint(0, 0), size), dpr);
  return out;
}

// The largest difference of one channel between the two pictures, and
// how many pixels differ by more than 2.
std::pair<int, int> difference(const QImage& a, const QImage& b) {
  int worst = 0;
  int off = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
      worst = std::max(worst, d);
      off += d > 2 ? 1 : 0;
    }
  return {worst, off};
}

// Painted in nine parts, the frame is the antialiased path's picture:
// opaque and translucent colours, with and without a border, at 1x, 2x
// and 1.5x, a radius that shrinks to fit a small rectangle, a tall one
// whose sides go in bands, and drawn again at another size from the same
// kept corners.
TEST(RoundedFrame, PaintsWhatTheAntialiasedPathsPaint) {
  struct Case {
    QSize size;
    int radius;
    qreal dpr;
    bool border;
    bool translucent;
  };
  testing::offscreen_app();
  const QColor solid(236, 236, 240);
  const QColor glass(20, 30, 200, 90);
  const QColor line(120, 120, 130, 160);
  for (const Case& c : std::vector<Case>{{{904, 80}, 8, 1.0, true, false},
                                         {{904, 80}, 8, 2.0, true, true},
                                         {{120, 52}, 12, 1.0, false, false},
                                         {{92, 38}, 12, 2.0, false, true},
                                         {{30, 14}, 12, 1.0, true, false},
                                         {{40, 40}, 0, 1.0, true, true},
                                         {{300, 420}, 12, 1.0, true, true},
                                         {{300, 420}, 8, 2.0, false, true},
                                         {{200, 90}, 8, 1.5, true, false}}) {
    const QColor background = c.translucent ? glass : solid;
    const std::optional<QColor> border = c.border ? std::optional<QColor>(line) : std::nullopt;
    RoundedFrame frame(background, border, c.radius);
    for (const QSize& size : {c.size, c.size + QSize(37, 11)}) {
      const int fitted = std::clamp(c.radius, 0, std::min(size.width(), size.height()) / 2 - 1);
      const auto [worst, off] = difference(painted(size, c.dpr, frame), reference(size, c.dpr, background, border, fitted));
      EXPECT_LE(worst, 8) << size.width() << "x" << size.height() << " r" << c.radius << " dpr " << c.dpr;
      EXPECT_LE(off, 8) << size.width() << "x" << size.height() << " r" << c.radius << " dpr " << c.dpr;
    }
  }
}

}  // namespace
}  // namespace mirvane::desktop
