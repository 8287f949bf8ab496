#include "desktop/kit/flow_layout.h"

#include "offscreen_app.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace mirvane::desktop {
namespace {

// Items of a few widths in a row narrower than all of them together: they
// keep their order and their sizes, wrap where the next one would
// not fit, stay inside the row, and the row's height follows its width.
TEST(FlowLayout, ItemsWrapInOrderInsideTheWidth) {
  testing::OffscreenApp app;
  QWidget row;
  auto* flow = new FlowLayout(6, 4, &row);
  std::vector<QWidget*> items;
  for (int i = 0; i < 12; ++i) {
    auto* w = new QWidget(&row);
    w->setFixedSize(40 + (i % 4) * 25, 28);
    flow->addWidget(w);
    items.push_back(w);
  }
  EXPECT_EQ(flow->minimumSize().width(), 115) << "the widest item";
  EXPECT_EQ(flow->sizeHint().height(), 28) << "one line when there is room";
  EXPECT_EQ(flow->heightForWidth(10000), 28);

  struct Case {
    int width;
    int lines;
  };
  for (const Case& c : {Case{300, 4}, Case{520, 3}, Case{115, 9}}) {
    row.setGeometry(0, 0, c.width, flow->heightForWidth(c.width));
    flow->setGeometry(row.rect());
    EXPECT_EQ(row.height(), c.lines * 28 + (c.lines - 1) * 4) << c.width;
    int lines = 1;
    for (size_t i = 0; i < items.size(); ++i) {
      const QRect g = items[i]->geometry();
      EXPECT_EQ(g.size(), QSize(40 + static_cast<int>(i % 4) * 25, 28)) << c.width << " item " << i;
      EXPECT_GE(g.left(), 0);
      EXPECT_LE(g.right(), c.width - 1) << c.width << " item " << i;
      if (i == 0) continue;
      const QRect before = items[i - 1]->geometry();
      if (g.top() == before.top()) {
        EXPECT_EQ(g.left(), before.right() + 1 + 6) << c.width << " item " << i;
      } else {
        // A new line starts at the left, under the last, because the
        // item did not fit after it.
        ++lines;
        EXPECT_EQ(g.left(), 0);
        EXPECT_EQ(g.top(), before.bottom() + 1 + 4);
        EXPECT_GT(before.right() + 1 + 6 + g.width(), c.width) << c.width << " item " << i;
      }
    }
    EXPECT_EQ(lines, c.lines) << c.width;
  }

  // A hidden item takes no place.
  items[1]->hide();
  row.setGeometry(0, 0, 520, flow->heightForWidth(520));
  flow->setGeometry(row.rect());
  EXPECT_EQ(items[2]->geometry().left(), items[0]->geometry().right() + 1 + 6);
}

}  // namespace
}  // namespace mirvane::desktop
