#include "desktop/kit/flat_scroll_bar.h"

#include "desktop/kit/virtual_list.h"
#include "eventually.h"
#include "offscreen_app.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace mirvane::desktop {
namespace {

// A long list's scroll bar: its handle is painted where the style says it
// is, a drag of the painted handle scrolls the list and repaints the handle
// where it went, and the painted step arrows step.
TEST(FlatScrollBar, ALongListsHandleIsPaintedWhereTheMouseTakesIt) {
  testing::OffscreenApp app;
  VirtualList list(
      [](size_t row, QWidget* parent) {
        auto* w = new QLabel(QString::number(row), parent);
        w->setFixedHeight(40);
        return w;
      },
      400);
  list.resize(300, 400);
  list.show();
  std::vector<uint64_t> keys(500);
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = i + 1;
  list.reset(keys);
  list.scroll_to_row(100);

  auto* bar = qobject_cast<FlatScrollBar*>(list.verticalScrollBar());
  ASSERT_NE(bar, nullptr);
  // The scroll area shows its bar once the range it asks for arrives.
  ASSERT_TRUE(testing::eventually([&] {
    QApplication::processEvents();
    return bar->isVisible();
  }));
  const QRect handle = bar->handle_rect();
  ASSERT_FALSE(handle.isEmpty());
  ASSERT_LT(handle.bottom() + 60, bar->height() / 2 + bar->height() / 4);

  const QImage before = bar->grab().toImage();
  const QColor groove = before.pixelColor(bar->width() / 2, handle.bottom() + 60);
  EXPECT_NE(before.pixelColor(handle.center()), groove);

  const int value = bar->value();
  const QPoint from = handle.center();
  const QPoint to = from + QPoint(0, 80);
  QTest::mousePress(bar, Qt::LeftButton, {}, from);
  QTest::mouseMove(bar, to);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
  EXPECT_GT(bar->value(), value);
  EXPECT_GT(list.first_visible_row(), 100u);

  const QRect moved = bar->handle_rect();
  ASSERT_GT(moved.top(), handle.bottom());
  const QImage after = bar->grab().toImage();
  EXPECT_NE(after.pixelColor(moved.center()), groove);
  EXPECT_EQ(after.pixelColor(handle.center()), groove);

  // The arrow at the end steps down by one step.
  QStyleOptionSlider opt;
  opt.initFrom(bar);
  opt.orientation = Qt::Vertical;
  opt.minimum = bar->minimum();
  opt.maximum = bar->maximum();
  opt.sliderPosition = bar->sliderPosition();
  opt.sliderValue = bar->value();
  opt.singleStep = bar->singleStep();
  opt.pageStep = bar->pageStep();
  opt.subControls = QStyle::SC_All;
  const QRect down = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarAddLine, bar);
  ASSERT_FALSE(down.isEmpty());
  EXPECT_NE(after.pixelColor(down.center()), groove);
  const int at = bar->value();
  QTest::mouseClick(bar, Qt::LeftButton, {}, down.center());
  EXPECT_EQ(bar->value(), at + bar->singleStep());
}

// The bar keeps its painted picture while nothing it shows changed: a
// new palette, a new range that moves the handle and a new size each paint
// it anew, in the colours and at the place the style gives.
TEST(FlatScrollBar, ItsPaintedPictureFollowsColoursHandleAndSize) {
  testing::OffscreenApp app;
  FlatScrollBar bar(Qt::Vertical);
  bar.resize(14, 400);
  bar.setRange(0, 1000);
  bar.setPageStep(100);
  bar.setValue(0);
  bar.show();
  const auto groove_at = [&](const QImage& shot) {
    return shot.pixelColor(bar.width() / 2, bar.height() / 2 + bar.height() / 4);
  };
  const QImage first = bar.grab().toImage();
  const QColor groove = groove_at(first);
  EXPECT_EQ(groove, bar.palette().color(QPalette::Window));
  const QRect top = bar.handle_rect();
  EXPECT_NE(first.pixelColor(top.center()), groove);
  EXPECT_EQ(bar.grab().toImage(), first) << "the same bar paints the same picture";

  QPalette dark = bar.palette();
  dark.setColor(QPalette::Window, QColor(20, 24, 30));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  bar.setPalette(dark);
  const QImage recoloured = bar.grab().toImage();
  EXPECT_EQ(groove_at(recoloured), QColor(20, 24, 30));
  EXPECT_NE(recoloured.pixelColor(top.center()), QColor(20, 24, 30));

  bar.setValue(bar.maximum());
  const QRect bottom = bar.handle_rect();
  ASSERT_GT(bottom.top(), top.bottom());
  const QImage moved = bar.grab().toImage();
  EXPECT_EQ(moved.pixelColor(top.center()), QColor(20, 24, 30));
  EXPECT_NE(moved.pixelColor(bottom.center()), QColor(20, 24, 30));

  bar.resize(14, 600);
  const QImage taller = bar.grab().toImage();
  EXPECT_EQ(taller.height(), 600);
  EXPECT_NE(taller.pixelColor(bar.handle_rect().center()), QColor(20, 24, 30));
  EXPECT_EQ(taller.pixelColor(bar.width() / 2, bar.handle_rect().top() - 20), QColor(20, 24, 30));
}

}  // namespace
}  // namespace mirvane::desktop
