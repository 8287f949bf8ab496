// The header bar's chat tabs as the panel's updates arrive: a tab keeps its
// widget while other tabs come and go, and a click on it lands while the
// tabs are shown again and again.
#include "desktop/shell/header_bar.h"

#include "desktop/kit/inside_corner.h"
#include "desktop/panel/panel_fixture.h"
#include "desktop/shell/frame_colors.h"
#include "offscreen_app.h"
#include "shots.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace mirvane::desktop {
namespace {

using mirvane::testing::ui_eventually;

struct HeaderFixture : testing::PanelFixture {
  HeaderFixture() : header(panel, icons, nullptr) {
    add_workspace("ws");
    for (uint64_t id : {1, 2, 3}) add_thread(id);
    panel.set_workspace("ws", std::nullopt);
    // Each change of the panel shows the tabs again, as the window does.
    panel.changed.connect([this] { QTimer::singleShot(0, &header, [this] { refresh(); }); });
    header.resize(900, 36);
  }
  // Threads 1 and 2 in tabs of their own, shown.
  void open_two() {
    panel.open_thread_in_tab(1);
    panel.new_chat_tab();
    panel.open_thread_in_tab(2);
    refresh();
    header.show();
  }
  void refresh() {
    ++refreshes;
    header.refresh(
        [this](std::optional<uint64_t> id) {
          ChatTabLook look;
          look.thread = id;
          // The busy mark and the title change with each update of a
          // streaming turn.
          look.title = id ? "thread " + std::to_string(*id) + " #" + std::to_string(refreshes) : "New thread";
          look.busy = id == 2u && refreshes % 2 == 0;
          return look;
        },
        true, false);
  }
  ChatTab* tab_of(uint64_t thread) const {
    for (ChatTab* t : header.tabs())
      if (t->look().thread == thread) return t;
    return nullptr;
  }
  // Deletes what the header let go of, so a dropped widget is gone.
  static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  SvgRenderCache icons;
  HeaderBar header;
  int refreshes = 0;
};

TEST(HeaderBarTabs, ATabKeepsItsWidgetWhileOtherTabsComeAndGo) {
  mirvane::testing::TempHome home;
  mirvane::testing::OffscreenApp app;
  HeaderFixture f;
  f.open_two();
  ASSERT_EQ(f.header.tabs().size(), 2u);
  QPointer<ChatTab> first = f.tab_of(1);
  QPointer<ChatTab> second = f.tab_of(2);
  ASSERT_TRUE(first && second);

  // A third tab opens, then closes: the others stay the widgets they were,
  // with the names of their places.
  f.panel.new_chat_tab();
  f.panel.open_thread_in_tab(3);
  f.refresh();
  HeaderFixture::settle();
  ASSERT_EQ(f.header.tabs().size(), 3u);
  EXPECT_TRUE(first && first == f.tab_of(1));
  EXPECT_TRUE(second && second == f.tab_of(2));
  f.panel.close_chat_tab(0);
  f.refresh();
  HeaderFixture::settle();
  ASSERT_EQ(f.header.tabs().size(), 2u);
  EXPECT_FALSE(first);  // its own tab closed
  ASSERT_TRUE(second && second == f.tab_of(2));
  EXPECT_EQ(second->objectName(), "chat-tab-0");
  EXPECT_EQ(f.header.tabs()[1]->look().thread, 3u);
  EXPECT_EQ(f.header.tabs()[1]->objectName(), "chat-tab-1");
}

TEST(HeaderBarTabs, AClickDuringStreamingUpdatesLands) {
  mirvane::testing::TempHome home;
  mirvane::testing::OffscreenApp app;
  HeaderFixture f;
  f.open_two();
  QPointer<ChatTab> first = f.tab_of(1);
  ASSERT_TRUE(first);
  ASSERT_TRUE(ui_eventually([&] { return first && first->isVisible() && !first->visibleRegion().isEmpty(); }));
  ASSERT_NE(f.panel.chat_tab_entries().active, 0u);

  // Updates stream in: the running thread's look changes, and a tab of
  // another thread comes and goes between them.
  QTimer stream;
  stream.setInterval(5);
  bool third = false;
  QObject::connect(&stream, &QTimer::timeout, [&] {
    third = !third;
    core::TabSet& set = f.panel.chat_tab_set_mut();
    if (third) set.tabs.emplace_back(3);
    else if (set.tabs.size() > 2) set.tabs.pop_back();
    f.refresh();
  });
  stream.start();
  const int before = f.refreshes;
  ASSERT_TRUE(ui_eventually([&] { return f.refreshes >= before + 6; }));
  HeaderFixture::settle();
  ASSERT_TRUE(first) << "the tab's widget was made anew by an update";
  QTest::mouseClick(first, Qt::LeftButton);
  EXPECT_TRUE(ui_eventually([&] { return f.panel.selected_thread() == 1u; }));
  stream.stop();
  EXPECT_EQ(f.panel.chat_tab_entries().tabs[f.panel.chat_tab_entries().active], std::optional<uint64_t>(1));
}

// The active tab flows into the content below through two concave corners
// at the bottom of its sides: mirror images, in the window's background,
// following the active tab and letting clicks through.
TEST(HeaderBarTabs, TheActiveTabsSidesEndInConcaveCorners) {
  mirvane::testing::TempHome home;
  mirvane::testing::OffscreenApp app;
  HeaderFixture f;
  f.open_two();
  auto corners = [&] {
    return std::pair{f.header.findChild<InsideCorner*>("chat-tab-corner-left"),
                     f.header.findChild<InsideCorner*>("chat-tab-corner-right")};
  };
  auto placed_beside = [&](ChatTab* tab) {
    auto [left, right] = corners();
    if (!left || !right || !left->isVisible() || !right->isVisible()) return false;
    const QRect g = tab->geometry();
    return left->geometry() == QRect(g.left() - 8, g.bottom() - 7, 8, 8) &&
           right->geometry() == QRect(g.right() + 1, g.bottom() - 7, 8, 8);
  };
  ChatTab* second = f.tab_of(2);
  ASSERT_TRUE(second && second->look().active);
  ASSERT_TRUE(ui_eventually([&] { return placed_beside(second); }));

  auto [left, right] = corners();
  EXPECT_TRUE(left->mirrored());
  EXPECT_FALSE(right->mirrored());
  EXPECT_TRUE(left->testAttribute(Qt::WA_TransparentForMouseEvents));
  // Only what the corner paints, on a clear image.
  auto painted = [](InsideCorner* c) {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    c->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  const QImage l = painted(left), r = painted(right);
  // Mirror images about the vertical centre line (up to the smoothing of
  // the arc's edge).
  int most_apart = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      most_apart = std::max(most_apart, std::abs(l.pixelColor(x, y).alpha() - r.pixelColor(7 - x, y).alpha()));
  EXPECT_LE(most_apart, 32);
  // Right of the tab: filled along its left and bottom edges in the window
  // background, open around its top right corner.
  const QColor background = frame_color(&f.header, ThemeSlot::WindowBackground, QPalette::Window);
  EXPECT_EQ(r.pixelColor(0, 7).rgb(), background.rgb());
  EXPECT_EQ(r.pixelColor(0, 5).rgb(), background.rgb());
  EXPECT_EQ(r.pixelColor(3, 7).rgb(), background.rgb());
  EXPECT_EQ(r.pixelColor(7, 0).alpha(), 0);
  EXPECT_EQ(r.pixelColor(5, 2).alpha(), 0);

  // Another tab made active takes the corners along.
  f.panel.select_chat_tab(0);
  f.refresh();
  ChatTab* first = f.tab_of(1);
  ASSERT_TRUE(first && first->look().active);
  EXPECT_TRUE(ui_eventually([&] { return placed_beside(first); }));
  mirvane::testing::save_shot(&f.header, "header-chat-tab-corners");
}

}  // namespace
}  // namespace mirvane::desktop
