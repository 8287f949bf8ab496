#include "desktop/shell/search_palette_view.h"

#include "core/model/threads/labels.h"
#include "desktop/kit/virtual_list.h"
#include "offscreen_app.h"
#include "shots.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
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
  KitContext kit;
  auto* palette = new SearchPaletteView(SearchPalette({}, true, 6, std::move(threads)), kit, &host);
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
  KitContext kit;
  auto* palette = new SearchPaletteView(SearchPalette({}, true, 6, std::move(threads)), kit, &host);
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

// A thread row shows its agent's picture, the title and the age on one
// line and the subtitle on a second line under the title; other rows keep
// icon, title and subtitle on one line.
TEST(SearchPaletteView, ThreadRowsShowTheAgentAndTheSubtitleUnderTheTitle) {
  testing::OffscreenApp app;
  QWidget host;
  host.resize(900, 700);
  host.show();
  std::vector<SearchItem> items;
  SearchAction open(SearchActionKind::OpenThread);
  open.thread = 7;
  SearchItem thread(std::move(open));
  thread.title = "fix the parser";
  thread.agent = "claude";
  thread.subtitle = "~/src/parser";
  thread.updated_at = 1000;
  items.push_back(std::move(thread));
  SearchAction project(SearchActionKind::OpenProject);
  project.folder = "/home/me/site";
  SearchItem folder(std::move(project));
  folder.title = "site";
  folder.subtitle = "/home/me/site";
  folder.icon = "folder";
  items.push_back(std::move(folder));
  KitContext kit;
  auto* palette = new SearchPaletteView(SearchPalette({}, true, 6, std::move(items)), kit, &host);
  palette->open();
  QCoreApplication::processEvents();

  auto* row = palette->findChild<QWidget*>("search-row-0");
  ASSERT_NE(row, nullptr);
  auto* icon = row->findChild<QLabel*>("agent-icon");
  auto* title = row->findChild<QLabel*>("search-row-title");
  auto* age = row->findChild<QLabel*>("search-row-age");
  auto* sub = row->findChild<QLabel*>("search-row-detail");
  ASSERT_TRUE(icon && title && age && sub);
  EXPECT_EQ(title->text(), "fix the parser");
  EXPECT_EQ(age->text().toStdString(), core::format_age_short(static_cast<uint64_t>(palette->model().item(0).updated_at)));
  EXPECT_EQ(sub->text(), "~/src/parser");
  // Picture, title and age share the first line, left to right.
  EXPECT_LT(icon->geometry().right(), title->geometry().left());
  EXPECT_LT(title->geometry().left(), age->geometry().left());
  EXPECT_EQ(icon->geometry().center().y() / 4, title->geometry().center().y() / 4);
  // The subtitle stands below, indented past the picture and its gap.
  EXPECT_GE(sub->geometry().top(), title->geometry().bottom());
  EXPECT_EQ(sub->geometry().left() + sub->contentsMargins().left(), icon->geometry().left() + icon->width() + 10);
  EXPECT_LT(sub->font().pointSizeF(), title->font().pointSizeF());

  auto* other = palette->findChild<QWidget*>("search-row-1");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->findChild<QLabel*>("agent-icon"), nullptr);
  auto* other_title = other->findChild<QLabel*>("search-row-title");
  auto* other_sub = other->findChild<QLabel*>("search-row-detail");
  ASSERT_TRUE(other_title && other_sub);
  EXPECT_LT(other_title->geometry().right(), other_sub->geometry().left());
  EXPECT_EQ(other_title->geometry().center().y() / 4, other_sub->geometry().center().y() / 4);
  testing::save_shot(palette, "search-palette-thread-rows");
}

// A sub-list's back button is a 28 px arrow with the "Back" tool tip, and
// a click on it asks the owner to go back.
TEST(SearchPaletteView, TheBackButtonOfASubListSaysBackAndAsksForTheParent) {
  testing::OffscreenApp app;
  QWidget host;
  host.resize(900, 700);
  host.show();
  KitContext kit;
  auto* first = new SearchPaletteView(SearchPalette({}, true, 6, {}), kit, &host);
  auto* sub = new SearchPaletteView(SearchPalette({}, false, 1, {}), kit, &host);
  auto* back = sub->findChild<QToolButton*>("search-back");
  ASSERT_NE(back, nullptr);
  sub->open();
  EXPECT_FALSE(back->isVisible());
  sub->set_back_palette(first);
  EXPECT_TRUE(back->isVisible());
  EXPECT_EQ(back->toolTip(), "Back");
  EXPECT_EQ(back->size(), QSize(28, 28));
  QSignalSpy asked(sub, &SearchPaletteView::back_asked);
  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_EQ(asked.count(), 1);
}

}  // namespace
}  // namespace mirvane::desktop
