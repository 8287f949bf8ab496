#include "desktop/cards/views/card_box.h"

#include "desktop/kit/kit_icons.h"
#include "offscreen_app.h"

#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace mirvane::desktop {
namespace {

struct Look {
  const char* name;
  QColor border;
  QColor background;
  int radius;
  QSize size;
};

// The frame rule the box stands for.
QString rule_for(const Look& look) {
  return QStringLiteral("QFrame#reference{border:1px solid %1;border-radius:%2px;background:%3;}")
      .arg(css_color(look.border), QString::number(look.radius), css_color(look.background));
}

struct Drawn {
  QImage image;
  QRect contents;  // the frame's contents rectangle
  QRect laid_out;  // where its layout places its widgets
};

// `box` drawn on an opaque page, as a transcript shows it.
Drawn drawn(QFrame* box, const QSize& size) {
  QWidget page;
  QPalette palette = page.palette();
  palette.setColor(QPalette::Window, QColor(250, 248, 240));
  page.setPalette(palette);
  page.setAutoFillBackground(true);
  box->setParent(&page);
  box->setGeometry(QRect(QPoint(0, 0), size));
  page.resize(size);
  QImage image = page.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  image.setDevicePixelRatio(1);
  Drawn out{image, box->contentsRect(), box->layout()->contentsRect()};
  box->setParent(nullptr);
  return out;
}

int channel_gap(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                   std::abs(qAlpha(a) - qAlpha(b))});
}

// Draws each look as a box and as the frame rule, on a screen of `scale`
// device pixels a pixel.
void expect_drawn_like_the_rule(const char* scale) {
  qputenv("QT_SCALE_FACTOR", scale);
  testing::OffscreenApp app;
  qunsetenv("QT_SCALE_FACTOR");
  const Look looks[] = {
      {"opaque", QColor(220, 220, 228), QColor(244, 244, 247), 10, QSize(600, 260)},
      {"translucent", QColor(40, 40, 60, 90), QColor(30, 30, 90, 82), 10, QSize(480, 300)},
      {"tinted border", QColor(20, 160, 90, 115), QColor(200, 200, 210, 82), 12, QSize(300, 70)},
      {"square", QColor(90, 90, 90), QColor(255, 255, 255, 128), 0, QSize(200, 150)},
      {"radius wider than the box", QColor(90, 90, 90), QColor(10, 120, 220, 40), 40, QSize(300, 50)},
  };
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    auto* reference = new QFrame;
    reference->setObjectName(QStringLiteral("reference"));
    reference->setStyleSheet(rule_for(look));
    auto* box = new CardBox;
    box->set_look(look.border, look.background, look.radius);
    for (QFrame* frame : {static_cast<QFrame*>(reference), static_cast<QFrame*>(box)}) {
      auto* col = new QVBoxLayout(frame);
      col->setContentsMargins(12, 12, 12, 12);
      col->addWidget(new QLabel(QStringLiteral("contents"), frame));
    }
    const Drawn rule = drawn(reference, look.size);
    const Drawn ours = drawn(box, look.size);
    EXPECT_EQ(ours.contents, rule.contents);
    EXPECT_EQ(ours.laid_out, rule.laid_out);
    const QImage& want = rule.image;
    const QImage& got = ours.image;

    // Away from the round corners (within the radius of each) the two
    // agree to rounding; in them, to the antialiasing of the arcs (at two
    // device pixels a pixel an arc's edge pixel may differ by a quarter).
    const double dpr = static_cast<double>(want.width()) / look.size.width();
    const int r = static_cast<int>(
        std::ceil((std::min(look.radius, std::min(look.size.width(), look.size.height()) / 2) + 1) * dpr));
    int straight = 0;
    int corner = 0;
    for (int y = 0; y < want.height(); ++y) {
      for (int x = 0; x < want.width(); ++x) {
        const bool in_corner = (x < r || x >= want.width() - r) && (y < r || y >= want.height() - r);
        const int gap = channel_gap(want.pixel(x, y), got.pixel(x, y));
        (in_corner ? corner : straight) = std::max(in_corner ? corner : straight, gap);
      }
    }
    EXPECT_LE(straight, 1);
    EXPECT_LE(corner, 64);
    delete reference;
    delete box;
  }
}

TEST(CardBox, DrawsWhatItsFrameRuleDrewAndInsetsItsContentsTheSame) { expect_drawn_like_the_rule("1"); }

TEST(CardBox, DrawsLikeTheRuleOnAScreenOfTwoDevicePixelsAPixel) { expect_drawn_like_the_rule("2"); }

TEST(CardBox, DrawsLikeTheRuleOnAFractionalScale) { expect_drawn_like_the_rule("1.5"); }

}  // namespace
}  // namespace mirvane::desktop
