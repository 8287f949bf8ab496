#include "desktop/kit/virtual_list.h"

#include "offscreen_app.h"

#include <QLabel>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace mirvane::desktop {
namespace {

// Rows of a fixed height per row, counting how often each row is made.
struct Rows {
  std::vector<int> heights;
  std::map<size_t, int> made;

  VirtualList::RowFactory factory() {
    return [this](size_t row, QWidget* parent) {
      ++made[row];
      auto* w = new QLabel(QString::number(row), parent);
      w->setFixedHeight(heights[row]);
      return w;
    };
  }
};

std::vector<uint64_t> keys(size_t n, uint64_t salt = 0) {
  std::vector<uint64_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = i * 7919 + salt;
  return out;
}

class VirtualListTest : public ::testing::Test {
 protected:
  testing::OffscreenApp app;
  Rows rows;
};

TEST_F(VirtualListTest, RealisesOnlyRowsNearTheViewAndFollowsTheEnd) {
  rows.heights.assign(10000, 50);
  VirtualList list(rows.factory(), 1200);
  list.resize(600, 400);
  list.show();
  list.reset(keys(10000));
  ASSERT_TRUE(list.following());
  // The end is shown: the last row is realised and ends at the bottom.
  ASSERT_NE(list.row_widget(9999), nullptr);
  EXPECT_EQ(list.row_widget(9999)->geometry().bottom() + 1, list.viewport()->height());
  // 400 px of view plus 1200 px of overdraw each way at 50 px a row.
  EXPECT_LE(list.realised_count(), (400 + 2 * 1200) / 50 + 2);
  // Rows never realised were never measured.
  EXPECT_FALSE(list.row_measured(0));
  EXPECT_TRUE(list.row_measured(9999));
}

TEST_F(VirtualListTest, AChangedTailKeepsRowsAboveAndGrowsWhileFollowing) {
  rows.heights.assign(40, 30);
  VirtualList list(rows.factory(), 1200);
  list.resize(600, 400);
  list.show();
  list.reset(keys(40));
  QWidget* above = list.row_widget(30);
  ASSERT_NE(above, nullptr);
  const int made_above = rows.made[30];

  // The last row grows and a new row arrives.
  std::vector<uint64_t> next = keys(41);
  next[39] = 424242;
  rows.heights[39] = 300;
  rows.heights.push_back(30);
  list.update_keys(next);
  EXPECT_EQ(list.row_widget(30), above);
  EXPECT_EQ(rows.made[30], made_above);
  EXPECT_EQ(list.row_height(39), 300);
  EXPECT_TRUE(list.following());
  EXPECT_EQ(list.row_widget(40)->geometry().bottom() + 1, list.viewport()->height());
}

TEST_F(VirtualListTest, ScrolledUpTheViewStaysWhileRowsChange) {
  rows.heights.assign(2000, 40);
  VirtualList list(rows.factory(), 1200);
  list.resize(600, 400);
  list.show();
  list.reset(keys(2000));
  std::vector<std::pair<size_t, bool>> reports;
  QObject::connect(&list, &VirtualList::scrolled,
                   [&](size_t row, bool following) { reports.emplace_back(row, following); });
  list.scroll_to_row(1000);
  ASSERT_FALSE(list.following());
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), std::make_pair(size_t{1000}, false));
  QWidget* shown = list.row_widget(1000);
  ASSERT_NE(shown, nullptr);
  const int y = shown->y();
  const int far_height = list.row_height(10);

  // A row far above and the tail change their keys and heights: the row
  // above keeps its old height until it is realised, the tail grows, and
  // the first visible row stays where it was.
  std::vector<uint64_t> next = keys(2001);
  next[10] = 1;
  next[1999] = 2;
  rows.heights[10] = 400;
  rows.heights[1999] = 400;
  rows.heights.push_back(40);
  list.update_keys(next);
  EXPECT_FALSE(list.row_measured(10));
  EXPECT_EQ(list.row_height(10), far_height);
  EXPECT_EQ(list.row_widget(1000), shown);
  EXPECT_EQ(shown->y(), y);
  EXPECT_FALSE(list.following());

  // Scrolling to the end follows again.
  QScrollBar* bar = list.verticalScrollBar();
  bar->setValue(bar->maximum());
  EXPECT_TRUE(list.following());
  EXPECT_TRUE(reports.back().second);
}

TEST_F(VirtualListTest, EnsuringARowVisibleScrollsTheLeast) {
  rows.heights.assign(100, 50);
  VirtualList list(rows.factory(), 200);
  list.resize(600, 400);
  list.show();
  list.reset(keys(100));
  list.set_following(false);
  list.scroll_to_row(0);
  const int view = list.viewport()->height();
  auto y = [&] { return list.verticalScrollBar()->value(); };
  // In view already: nothing moves.
  list.ensure_row_visible(2);
  EXPECT_EQ(y(), 0);
  // Below: its bottom comes to the view's bottom.
  list.ensure_row_visible(60);
  ASSERT_NE(list.row_widget(60), nullptr);
  EXPECT_TRUE(list.row_measured(60));
  EXPECT_EQ(y(), list.row_top(60) + list.row_height(60) - view)
      << "top " << list.row_top(60) << " h " << list.row_height(60) << " view " << view << " vp "
      << list.viewport()->height() << " max " << list.verticalScrollBar()->maximum();
  // Above: its top comes to the view's top.
  list.ensure_row_visible(5);
  EXPECT_EQ(y(), list.row_top(5));
  EXPECT_FALSE(list.following());
  list.ensure_row_visible(1000);
  EXPECT_EQ(y(), list.row_top(5));
}

TEST_F(VirtualListTest, AWidthChangeMeasuresRealisedRowsAgain) {
  // Rows whose height depends on the width: wrapped text.
  VirtualList list(
      [](size_t, QWidget* parent) {
        auto* w = new QLabel(QString(400, QChar('x')).replace(QChar('x'), QStringLiteral("ab ")),
                             parent);
        w->setWordWrap(true);
        return w;
      },
      1200);
  list.resize(800, 400);
  list.show();
  list.reset(keys(3));
  const int wide = list.row_height(0);
  list.resize(200, 400);
  EXPECT_GT(list.row_height(0), wide);
}


// Spares: rows that come back under their keys take the widgets they had
// (outside the list's tree meanwhile, renumbered for their row), and a row
// whose key changed is made anew rather than given its old widget.
TEST_F(VirtualListTest, SparesComeBackUnderTheirKeysOnly) {
  rows.heights.assign(200, 50);
  VirtualList list(rows.factory(), 100);
  std::vector<std::pair<QWidget*, size_t>> renumbered;
  list.keep_spares(100, [&](QWidget* w, size_t row) { renumbered.emplace_back(w, row); });
  list.resize(600, 400);
  list.show();
  list.set_following(false);
  list.reset(keys(200));
  const size_t shown = list.realised_count();
  ASSERT_GT(shown, 5u);
  QWidget* first = list.row_widget(0);
  QWidget* third = list.row_widget(2);

  // Other rows: made new, the old ones spare and no longer the list's.
  list.reset(keys(200, 1));
  EXPECT_EQ(rows.made[0], 2);
  EXPECT_EQ(list.spare_count(), shown);
  EXPECT_EQ(static_cast<size_t>(list.findChildren<QLabel*>().size()), list.realised_count());

  // Back to the first rows, one place down: each takes its old widget.
  std::vector<uint64_t> back = keys(200);
  back.insert(back.begin(), 99999);
  renumbered.clear();
  list.reset(back);
  EXPECT_EQ(list.row_widget(1), first);
  EXPECT_EQ(list.row_widget(3), third);
  EXPECT_EQ(rows.made[1], 2) << "row 1's first making was for the second list";
  EXPECT_TRUE(std::find(renumbered.begin(), renumbered.end(), std::make_pair(first, size_t{1})) != renumbered.end());
  EXPECT_TRUE(list.row_measured(1));
  EXPECT_EQ(list.row_height(1), 50);

  // The same rows with row 3's key changed: row 3 is made anew.
  const int made = rows.made[3];
  back[3] = 123456;
  list.update_keys(back);
  EXPECT_NE(list.row_widget(3), third);
  EXPECT_EQ(rows.made[3], made + 1);
  EXPECT_EQ(list.row_widget(1), first);

  list.drop_spares();
  EXPECT_EQ(list.spare_count(), 0u);
}

}  // namespace
}  // namespace mirvane::desktop
