#include "desktop/shell/workspace_menu.h"

#include "core/hub/hub_state.h"
#include "desktop/hub/hub.h"
#include "desktop/mirror/hub_mirror.h"
#include "desktop/shell/desktop_windows.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/sidebar_view.h"
#include "desktop/shell/workspace.h"
#include "offscreen_app.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace mirvane::desktop {
namespace {

using testing::ui_eventually;

core::Workspace workspace(std::string id, std::string title) {
  core::Workspace w;
  w.id = std::move(id);
  w.title = std::move(title);
  return w;
}

class WorkspaceMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<testing::OffscreenApp>();
    mirror_ = std::make_shared<HubMirror>();
    mirror_->state.store.workspaces = {workspace("ws", "Work"), workspace("lab", "Lab")};
    ApplySnapshot apply = [](std::string_view) -> base::Result<HubApplied> { return HubApplied{}; };
    auto mirror = mirror_;
    windows_ = std::make_unique<DesktopWindows>(std::make_shared<Hub>(std::move(apply), "{}"),
                                                [mirror] { return static_cast<const core::HubState*>(&mirror->state); });
    windows_->on_window_created(
        [mirror](MainWindow& w) { w.workspace()->set_mirror([mirror] { return mirror.get(); }); });
  }
  void TearDown() override { windows_.reset(); }

  static QAction* action(QMenu* menu, const std::string& id) {
    return menu->findChild<QAction*>(QString::fromStdString(id));
  }
  static QString switcher_title(MainWindow* w) {
    return w->findChild<QLabel*>("workspace-switcher-title")->text();
  }

  testing::TempHome home_;
  std::unique_ptr<testing::OffscreenApp> app_;
  std::shared_ptr<HubMirror> mirror_;
  std::unique_ptr<DesktopWindows> windows_;
};

TEST_F(WorkspaceMenuTest, SwitchCreateAndOpenInANewWindow) {
  MainWindow* first = windows_->open_project_window(std::nullopt, "ws");
  Workspace* view = first->workspace();
  EXPECT_EQ(switcher_title(first), "Work");

  // The switcher's button opens the menu; the shown workspace is checked.
  QTest::mouseClick(view->sidebar()->workspace_switcher(), Qt::LeftButton);
  QMenu* menu = nullptr;
  ASSERT_TRUE(ui_eventually([&] { return (menu = first->findChild<QMenu*>("workspace-menu")) != nullptr; }));
  ASSERT_NE(action(menu, "workspace-menu-switch:ws"), nullptr);
  EXPECT_TRUE(action(menu, "workspace-menu-switch:ws")->isChecked());
  EXPECT_FALSE(action(menu, "workspace-menu-switch:lab")->isChecked());
  EXPECT_EQ(action(menu, "workspace-menu-window:ws"), nullptr);
  action(menu, "workspace-menu-switch:lab")->trigger();
  menu->close();
  ASSERT_TRUE(ui_eventually([&] { return switcher_title(first) == "Lab"; }));
  EXPECT_EQ(view->workspace_id(), "lab");
  EXPECT_EQ(mirror_->state.store.prefs.active_workspace, "lab");

  // A new workspace: named in its form, made and shown here.
  menu = view->open_workspace_menu();
  action(menu, "workspace-menu-create")->trigger();
  menu->close();
  QDialog* form = nullptr;
  ASSERT_TRUE(ui_eventually([&] { return (form = first->findChild<QDialog*>("workspace-create-dialog")) != nullptr; }));
  auto* ok = form->findChild<QPushButton*>("workspace-create-ok");
  EXPECT_FALSE(ok->isEnabled());
  form->findChild<QLineEdit*>("workspace-create-title")->setText("  Fresh  ");
  ASSERT_TRUE(ok->isEnabled());
  QTest::mouseClick(ok, Qt::LeftButton);
  ASSERT_EQ(mirror_->state.store.workspaces.size(), 3u);
  const core::Workspace& made = mirror_->state.store.workspaces.back();
  EXPECT_EQ(made.title, "Fresh");
  ASSERT_TRUE(ui_eventually([&] { return switcher_title(first) == "Fresh"; }));
  EXPECT_EQ(view->workspace_id(), made.id);

  // "Open in New Window" opens a second window on Work; switching this
  // window to Work then raises that one and leaves this one as it is.
  menu = view->open_workspace_menu();
  ASSERT_NE(action(menu, "workspace-menu-window:ws"), nullptr);
  action(menu, "workspace-menu-window:ws")->trigger();
  menu->close();
  ASSERT_EQ(windows_->windows().size(), 2u);
  MainWindow* second = windows_->windows().back();
  EXPECT_EQ(second->workspace()->workspace_id(), "ws");
  const std::string fresh = made.id;
  view->agent_panel().switch_workspace("ws");
  EXPECT_EQ(view->workspace_id(), fresh);
  ASSERT_EQ(windows_->windows().size(), 2u);
}

}  // namespace
}  // namespace mirvane::desktop
