#include "desktop/shell/search_palette_view.h"

#include "desktop/kit/virtual_list.h"
#include "offscreen_app.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// A query that matches thousands of threads makes widgets for a screenful
// of rows only, and the arrows keep the selected row in view.
TEST(SearchPaletteView, ThousandsOfMatchesMakeAScreenfulAndTheArrowsFollowTheSelection) {
  testing::OffscreenApp app;
  QWidget host;
  host.resize(900, 700);
  host.show();
  std::vector<SearchItem> threads;
  for (int i = 0; i < 3000; ++i) {
    SearchAction open(SearchActionKind::OpenThread);
    open.thread = static_cast<uint64_t>(i + 1);
    SearchItem item(std::move(open));
    item.title = "thread " + std::to_string(i);
    item.updated_at = 3000 - i;
    threads.push_back(std::move(item));
  }
  SvgRenderCache icons;
  auto* palette = new SearchPaletteView(SearchPalette({}, true, 6, std::move(threads)), icons, &host);
  palette->open();
  QTest::keyClicks(palette->input(), "thread");
  ASSERT_EQ(palette->model().rows().size(), 3000u);
  static const QRegularExpression rows(QStringLiteral("^search-row-[0-9]+$"));
  const auto made = palette->findChildren<QWidget*>(rows).size();
  EXPECT_GT(made, 0);
  EXPECT_LT(made, 200);

  auto* list = palette->findChild<VirtualList*>("search-results");
  ASSERT_NE(list, nullptr);
  for (int i = 0; i < 60; ++i) QTest::keyClick(palette->input(), Qt::Key_Down);
  ASSERT_EQ(palette->model().selected(), 60u);
  // Line 61: the section's heading stands above the first row.
  QWidget* selected = list->row_widget(61);
  ASSERT_NE(selected, nullptr);
  const QRect in_view = selected->geometry();
  EXPECT_GE(in_view.top(), 0);
  EXPECT_LE(in_view.bottom(), list->viewport()->height());
  EXPECT_LT(palette->findChildren<QWidget*>(rows).size(), 200);
  // Back up to the first row: the heading and the row are in view again.
  for (int i = 0; i < 60; ++i) QTest::keyClick(palette->input(), Qt::Key_Up);
  ASSERT_EQ(palette->model().selected(), 0u);
  ASSERT_NE(list->row_widget(1), nullptr);
  EXPECT_GE(list->row_widget(1)->geometry().top(), 0);
}

// The colour drawn at the left edge of the row widget's middle, in the
// palette's own picture.
QColor row_colour(SearchPaletteView* palette, VirtualList* list, int line) {
  QWidget* row = list->row_widget(line);
  if (!row) return QColor();
  const QImage picture = palette->grab().toImage();
  const QPoint at = row->mapTo(palette, QPoint(4, row->height() / 2));
  return picture.pixelColor(at * picture.devicePixelRatio());
}

// The selected row is drawn with the accent colour at 0.14 behind it, and
// the tint follows the arrow keys and the pointer.
TEST(SearchPaletteView, TheSelectedRowIsDrawnTinted) {
  testing::OffscreenApp app;
  QWidget host;
  host.resize(900, 700);
  host.show();
  std::vector<SearchItem> threads;
  for (int i = 0; i < 4; ++i) {
    SearchAction open(SearchActionKind::OpenThread);
    open.thread = static_cast<uint64_t>(i + 1);
    SearchItem item(std::move(open));
    item.title = "thread " + std::to_string(i);
    item.updated_at = 100 - i;
    threads.push_back(std::move(item));
  }
  SvgRenderCache icons;
  auto* palette = new SearchPaletteView(SearchPalette({}, true, 6, std::move(threads)), icons, &host);
  palette->open();
  QTest::keyClicks(palette->input(), "thread");
  ASSERT_EQ(palette->model().rows().size(), 4u);
  auto* list = palette->findChild<VirtualList*>("search-results");
  ASSERT_NE(list, nullptr);
  QCoreApplication::processEvents();

  // What an unselected row shows behind its content.
  const QColor base = row_colour(palette, list, 4);
  const QColor accent = palette->palette().color(QPalette::Highlight);
  auto tinted = [&](const QColor& c) {
    // accent · 0.14 over the palette's background, within rounding.
    auto mix = [](int a, int b) { return 0.14 * a + 0.86 * b; };
    return std::abs(c.red() - mix(accent.red(), base.red())) <= 3 &&
           std::abs(c.green() - mix(accent.green(), base.green())) <= 3 &&
           std::abs(c.blue() - mix(accent.blue(), base.blue())) <= 3;
  };
  // Lines: the heading, then rows 0..3 as lines 1..4.
  EXPECT_TRUE(tinted(row_colour(palette, list, 1))) << row_colour(palette, list, 1).name().toStdString();
  EXPECT_FALSE(tinted(row_colour(palette, list, 2)));

  QTest::keyClick(palette->input(), Qt::Key_Down);
  QTest::keyClick(palette->input(), Qt::Key_Down);
  QCoreApplication::processEvents();
  EXPECT_FALSE(tinted(row_colour(palette, list, 1)));
  EXPECT_TRUE(tinted(row_colour(palette, list, 3)));

  QWidget* hovered = list->row_widget(2);
  ASSERT_NE(hovered, nullptr);
  const QPointF at(20, hovered->height() / 2);
  QMouseEvent move(QEvent::MouseMove, at, hovered->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(hovered, &move);
  QCoreApplication::processEvents();
  EXPECT_EQ(palette->model().selected(), 1u);
  EXPECT_TRUE(tinted(row_colour(palette, list, 2)));
  EXPECT_FALSE(tinted(row_colour(palette, list, 3)));
}

}  // namespace
}  // namespace mirvane::desktop
