#include "desktop/kit/page_stack.h"

#include "eventually.h"
#include "offscreen_app.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// In a scroll area that sizes its widget, as the settings window holds its
// pages: a short page shown after a tall one (whose height follows its
// width, like any page of wrapped text) has nothing to scroll, and the
// tall one scrolls again when shown again.
TEST(PageStack, AShortPageAfterATallOneHasNothingToScroll) {
  testing::OffscreenApp app;
  QScrollArea area;
  area.setWidgetResizable(true);
  auto* pages = new PageStack;
  pages->setContentsMargins(28, 24, 28, 24);
  auto* tall = new QLabel(QString("A line of wrapped text that goes on. ").repeated(200));
  tall->setWordWrap(true);
  auto* short_page = new QLabel("Short");
  pages->add_page(tall);
  pages->add_page(short_page);
  area.setWidget(pages);
  area.resize(400, 300);
  area.show();
  QScrollBar* bar = area.verticalScrollBar();
  // The scroll area lays out again from the event loop.
  auto scrolls = [&](bool far) {
    return mirvane::testing::eventually([&] {
      QApplication::processEvents();
      return (bar->maximum() > 0) == far;
    });
  };

  EXPECT_TRUE(scrolls(true));
  pages->show_page(short_page);
  EXPECT_TRUE(scrolls(false)) << bar->maximum();
  EXPECT_EQ(pages->height(), area.viewport()->height());
  pages->show_page(tall);
  EXPECT_TRUE(scrolls(true));
  // The margins are the stack's own, around the page's height.
  EXPECT_EQ(pages->height(), tall->heightForWidth(area.viewport()->width() - 56) + 48);
}

}  // namespace
}  // namespace mirvane::desktop
