/*
 * Compares a self-painted band with a plain frame styled by the equivalent style sheet rule, both
 * on one page. For an opaque and a translucent look, it gives the two frames the same row of
 * contents, shows the page, then compares size hints, contents rectangles and grabbed pixels, with
 * no tolerance.
 */
#include "desktop/cards/views/card_header_band.h"

#include "desktop/kit/kit_icons.h"
#include "offscreen_app.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// The band of a data card's header draws what its frame rule drew and
// leaves its contents where the rule left them.
TEST(CardHeaderBand, DrawsAndInsetsLikeItsFrameRule) {
  testing::OffscreenApp app;
  struct BandLook {
    const char* name;
    QColor background, line;
  };
  const BandLook looks[] = {
      {"opaque", QColor(244, 244, 247), QColor(220, 220, 228)},
      {"translucent", QColor(30, 30, 90, 82), QColor(200, 20, 20, 140)},
  };
  for (const BandLook& look : looks) {
    SCOPED_TRACE(look.name);
    QWidget page;
    QPalette palette = page.palette();
    // An opaque page colour behind both frames gives the translucent look the same backdrop to
    // blend with.
    palette.setColor(QPalette::Window, QColor(250, 248, 240));
    page.setPalette(palette);
    page.setAutoFillBackground(true);
    page.resize(320, 100);
    auto* reference = new QFrame(&page);
    reference->setObjectName(QStringLiteral("reference"));
    // The id selector keeps the rule to this frame: QLabel is a QFrame too, so a bare QFrame rule
    // would also style the label inside.
    reference->setStyleSheet(QStringLiteral("QFrame#reference{background:%1;border-bottom:1px solid %2;}")
                                 .arg(css_color(look.background), css_color(look.line)));
    auto* band = new CardHeaderBand(&page);
    band->set_look(look.background, look.line);
    int top = 0;
    for (QFrame* frame : {reference, static_cast<QFrame*>(band)}) {
      auto* row = new QHBoxLayout(frame);
      row->setContentsMargins(12, 8, 12, 8);
      row->addWidget(new QLabel(QStringLiteral("3 rows"), frame));
      frame->setGeometry(0, top, 300, frame->sizeHint().height());
      // The frames start at y 0 and 50, so neither covers the other while each is at most 50 px
      // high.
      top += 50;
    }
    page.show();
    QApplication::processEvents();
    EXPECT_EQ(band->sizeHint(), reference->sizeHint());
    EXPECT_EQ(band->contentsRect(), reference->contentsRect());
    EXPECT_EQ(band->layout()->contentsRect(), reference->layout()->contentsRect());
    const QImage want = page.grab(reference->geometry()).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage got = page.grab(band->geometry()).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(got, want);
  }
}

}  // namespace
}  // namespace mirvane::desktop
