// The header bar's chat tabs as the panel's updates arrive: a tab keeps its
// widget while other tabs come and go, and a click on it lands while the
// tabs are shown again and again.
#include "desktop/shell/header_bar.h"

#include "desktop/panel/panel_fixture.h"
#include "offscreen_app.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>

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

}  // namespace
}  // namespace mirvane::desktop
