#include "desktop/shell/search_palette_view.h"

#include "desktop/kit/virtual_list.h"
#include "offscreen_app.h"

#include <QLineEdit>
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

}  // namespace
}  // namespace mirvane::desktop
