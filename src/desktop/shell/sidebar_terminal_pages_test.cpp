// The terminal workspace's page list in the sidebar: shown under the list
// while the Terminal section is listed and unfolded, hidden otherwise.
#include "desktop/mirror/mirror_state.h"
#include "desktop/shell/sidebar_view.h"
#include "offscreen_app.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QTimer>

namespace mirvane::desktop {
namespace {

using testing::ui_eventually;

TEST(SidebarTerminalPages, ShowWhileTheTerminalSectionIsListedAndUnfolded) {
  testing::OffscreenApp app;
  MirrorState state;
  AgentPanel panel([&] { return &state; });
  panel.set_state_writer([&] { return &state; });
  state.store.prefs.sidebar_tabs = core::SidebarTabs{true, true, false, true};
  state.store.prefs.sidebar_layout = core::SidebarLayout::List;
  SvgRenderCache icons;
  SidebarView sidebar(panel, icons, nullptr);
  sidebar.resize(280, 900);
  auto refresh = [&] { sidebar.refresh(state.store.prefs.sidebar_layout, false, "Work", std::nullopt, true); };
  panel.changed.connect([&] { QTimer::singleShot(0, &sidebar, refresh); });
  auto* pages = new QLabel("pages");
  sidebar.set_terminal_pages(pages);
  refresh();
  sidebar.show();
  EXPECT_TRUE(sidebar.isAncestorOf(pages));
  EXPECT_TRUE(pages->isVisible());

  // Its header folds the section, and the pages with it.
  QListWidgetItem* header = sidebar.row_item("terminal-section");
  ASSERT_NE(header, nullptr);
  QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {},
                    sidebar.list()->visualItemRect(header).center());
  ASSERT_TRUE(ui_eventually([&] { return !pages->isVisible(); }));

  // The tab layouts have no Terminal section in the list.
  state.store.prefs.sidebar_layout = core::SidebarLayout::Bottom;
  refresh();
  EXPECT_FALSE(pages->isVisible());
  state.store.prefs.sidebar_layout = core::SidebarLayout::List;
  refresh();
  EXPECT_FALSE(pages->isVisible());
  header = sidebar.row_item("terminal-section");
  ASSERT_NE(header, nullptr);
  QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {},
                    sidebar.list()->visualItemRect(header).center());
  EXPECT_TRUE(ui_eventually([&] { return pages->isVisible(); }));
}

}  // namespace
}  // namespace mirvane::desktop
