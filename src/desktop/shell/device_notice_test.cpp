// A main window showing another device's workspace while that device
// cannot be reached: the conversation area, with no thread shown, says why
// in full, the sidebar's list in its compact form, as the mirrored reach
// of the device changes.
#include "desktop/conversation/conversation_view.h"
#include "desktop/kit/notice_face.h"
#include "desktop/mirror/hub_mirror.h"
#include "desktop/shell/desktop_windows.h"
#include "desktop/shell/sidebar_view.h"
#include "offscreen_app.h"
#include "shots.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>

namespace mirvane::desktop {
namespace {

using mirvane::testing::ui_eventually;

// One window passes through every state in turn, and each step edits the mirror directly, then
// calls pulled(). The steps build on each other, so their order matters.
TEST(DeviceNotice, TheWindowSaysWhyAnotherDevicesWorkspaceShowsNothing) {
  mirvane::testing::TempHome home;
  mirvane::testing::OffscreenApp app;
  // Shared, since the lambdas below hold it by value while handing out raw pointers into it.
  auto mirror = std::make_shared<HubMirror>();
  core::Workspace ws;
  ws.id = "ws-laptop";
  ws.title = "Laptop work";
  ws.device = "laptop-1";
  ws.device_name = "Laptop";
  mirror->state.store.workspaces.push_back(ws);
  // No device is set here, which is what makes active_device() empty once this workspace is shown
  // at the end.
  core::Workspace here;
  here.id = "ws-here";
  here.title = "Here";
  mirror->state.store.workspaces.push_back(here);
  // Applying reads nothing from the text and reports no particular change: the test writes the
  // state itself, and a pull only makes the window look at it again.
  ApplySnapshot apply = [](std::string_view) -> base::Result<HubApplied> { return HubApplied{}; };
  auto hub = std::make_shared<Hub>(std::move(apply), "{}");
  DesktopWindows windows(hub, [mirror] { return static_cast<const MirrorState*>(&mirror->state); });
  // Registered before the window opens, or this window would be created without getting the
  // mirror.
  windows.on_window_created([mirror](MainWindow& w) { w.workspace()->set_mirror([mirror] { return mirror.get(); }); });
  MainWindow* window = windows.open_project_window(std::nullopt, std::nullopt);
  window->workspace()->show_workspace(std::string("ws-laptop"));
  window->resize(1100, 700);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60000));
  ASSERT_EQ(window->workspace()->agent_panel().active_device(), std::optional<std::string>("laptop-1"));
  // A failed ASSERT in this lambda returns from the lambda only; the test then goes on to its next
  // wait.
  auto pulled = [&] { ASSERT_TRUE(hub->apply_pulled("{}", hub->instance(), hub->revision()).ok()); };

  auto* full = window->findChild<NoticeFace*>("remote-device-notice");
  auto* compact = window->findChild<NoticeFace*>("sidebar-device-notice");
  ASSERT_NE(full, nullptr);
  ASSERT_NE(compact, nullptr);
  QListWidget* list = window->workspace()->sidebar()->list();
  // Both faces must carry the title while the list is hidden, all in the same poll; one face
  // lagging behind keeps the wait going.
  auto shows = [&](const QString& title) {
    return full->isVisible() && full->title()->text() == title && compact->isVisible() &&
           compact->title()->text() == title && !list->isVisible();
  };

  // The service does not report the device at all: unavailable.
  pulled();
  // The title uses the device's name, "Laptop", not its id "laptop-1" or the workspace's title.
  ASSERT_TRUE(ui_eventually([&] { return shows("Laptop is unavailable"); }));
  EXPECT_EQ(full->icon_name(), "monitor");
  EXPECT_EQ(full->detail()->text(), "Its conversations show here while it is online and connected.");
  EXPECT_TRUE(full->detail()->isVisible());
  mirvane::testing::save_shot(window, "device-notice-unavailable");

  struct Step {
    core::Reach reach;
    const char* title;
    const char* icon;
    bool detail;
  } steps[] = {
      {core::Reach::Connecting, "Connecting to Laptop\u2026", "loader", false},
      {core::Reach::Outdated, "Laptop needs a newer Mirvane", "triangle-alert", true},
  };
  for (const Step& step : steps) {
    // The first pass inserts the device's entry, the second overwrites it, so Outdated is reached
    // from Connecting.
    mirror->reach["laptop-1"] = step.reach;
    pulled();
    ASSERT_TRUE(ui_eventually([&] { return shows(QString::fromUtf8(step.title)); })) << step.title;
    // Icon and detail are read without a wait of their own, so they must change together with the
    // title.
    EXPECT_EQ(full->icon_name(), step.icon);
    EXPECT_EQ(full->detail()->isVisible(), step.detail) << step.title;
  }
  // Holds for Outdated because it is the last step; a step added after it would change this text.
  EXPECT_EQ(full->detail()->text(), "Update Mirvane on Laptop to see its conversations here.");

  // Connected: no notice, the empty face and the list again.
  mirror->reach["laptop-1"] = core::Reach::Connected;
  pulled();
  // Spelled out instead of !shows(...), which would already pass with just one face hidden.
  ASSERT_TRUE(ui_eventually([&] { return !full->isVisible() && !compact->isVisible() && list->isVisible(); }));
  auto* empty = window->findChild<QWidget*>("empty-chat");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->isVisible());

  // This computer's workspace never shows one.
  mirror->reach["laptop-1"] = core::Reach::Unavailable;
  window->workspace()->agent_panel().switch_workspace("ws-here");
  pulled();
  // The notices are already hidden from the Connected step, so the switch is awaited first;
  // otherwise the next check could pass on the old workspace.
  ASSERT_TRUE(ui_eventually([&] { return window->workspace()->agent_panel().active_device() == std::nullopt; }));
  ASSERT_TRUE(ui_eventually([&] { return !full->isVisible() && !compact->isVisible() && list->isVisible(); }));
}

}  // namespace
}  // namespace mirvane::desktop
