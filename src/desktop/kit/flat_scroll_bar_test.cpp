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

}  // namespace
}  // namespace mirvane::desktop
