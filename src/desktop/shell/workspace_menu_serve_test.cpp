// The workspace menu on a real service: a workspace made in the menu's form
// with a chosen icon is stored by the service, as `mirvane workspaces
// --json` lists it, and the window shows it; "Manage workspaces" opens
// Settings on its Workspaces page.
#include "base/codec/codec.h"
#include "desktop/projects/avatars.h"
#include "desktop/settings/settings_window.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/shell/sidebar_view.h"
#include "desktop/shell/workspace_menu_view.h"
#include "serve_child.h"
#include "temp_home.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

// The stored workspace titled `title`: its id and icon; none when the
// service lists none.
std::optional<std::pair<std::string, std::string>> stored_workspace(const testing::ChildEnv& env,
                                                                   const std::string& title) {
  testing::ChildRun run = testing::run_mirvane({"workspaces", "--json"}, env);
  auto list = codec::parse(run.out);
  if (run.code != 0 || !list.ok() || !list->is_array()) return std::nullopt;
  for (const auto& ws : list->as_array()) {
    const codec::Value* t = ws.find("title");
    const codec::Value* id = ws.find("id");
    const codec::Value* icon = ws.find("icon");
    if (t && t->is_string() && t->as_string() == title && id && id->is_string())
      return std::make_pair(id->as_string(), icon && icon->is_string() ? icon->as_string() : std::string());
  }
  return std::nullopt;
}

TEST(WorkspaceMenuOnAService, AWorkspaceMadeInTheFormIsStoredAndShownAndManageOpensItsSettings) {
  testing::TempHome home;
  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));
  const auto env = testing::child_env(home);

  ServeApp app;
  ServeDesktop d;
  d.shown_window(QSize(1200, 800));
  Workspace* workspace = d.window()->workspace();
  ASSERT_TRUE(testing::ui_eventually([&] { return d.panel().active_workspace().has_value(); }));
  const std::string first = *d.panel().active_workspace();

  QTest::mouseClick(workspace->sidebar()->workspace_switcher(), Qt::LeftButton);
  WorkspaceMenuView* menu = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    menu = d.window()->findChild<WorkspaceMenuView*>("workspace-menu");
    return menu && menu->isVisible();
  }));
  ASSERT_NE(menu->findChild<QWidget*>("workspace:0"), nullptr);
  QTest::mouseClick(menu->findChild<QWidget*>("new-workspace"), Qt::LeftButton);
  ASSERT_TRUE(testing::ui_eventually([&] { return menu->findChild<QToolButton*>("emoji:16") != nullptr; }));
  QTest::mouseClick(menu->findChild<QToolButton*>("emoji:16"), Qt::LeftButton);
  QTest::keyClicks(menu->name_input(), " Cats ");
  ASSERT_TRUE(testing::ui_eventually([&] { return menu->findChild<QPushButton*>("submit-workspace-form") != nullptr; }));
  QTest::mouseClick(menu->findChild<QPushButton*>("submit-workspace-form"), Qt::LeftButton);

  std::optional<std::pair<std::string, std::string>> stored;
  ASSERT_TRUE(testing::ui_eventually([&] { return (stored = stored_workspace(env, "Cats")).has_value(); },
                                     std::chrono::seconds(60)));
  EXPECT_EQ(stored->second, std::string(workspace_emojis()[16]));
  EXPECT_EQ(workspace->workspace_id(), stored->first);
  EXPECT_NE(stored->first, first);

  // Manage: Settings over this window, on the Workspaces page. (No window
  // manager here gives the window back its activation.)
  d.window()->activateWindow();
  ASSERT_TRUE(testing::ui_eventually([&] { return QApplication::activeWindow() == d.window(); }));
  menu = workspace->open_workspace_menu();
  QTest::mouseClick(menu->findChild<QWidget*>("manage-workspaces"), Qt::LeftButton);
  SettingsWindow* settings = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    settings = d.window()->findChild<SettingsWindow*>();
    return settings && settings->isVisible() && settings->findChild<QWidget*>("workspace-list");
  }));
  settings->close_settings();
}

}  // namespace
}  // namespace mirvane::desktop
