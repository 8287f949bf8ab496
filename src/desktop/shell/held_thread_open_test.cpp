// A thread whose leading items the mirror holds undecoded (as the first
// snapshot's text leaves every thread that no window shows): a click on its
// sidebar row opens its whole transcript, every turn in order.
#include "desktop/shell/desktop_windows.h"

#include "base/codec/codec.h"
#include "desktop/conversation/conversation_view.h"
#include "desktop/mirror/apply_snapshot.h"
#include "desktop/shell/long_thread_testing.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/sidebar_view.h"
#include "desktop/shell/workspace.h"
#include "offscreen_app.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QListWidget>

#include <filesystem>
#include <set>
#include <string>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::long_thread;
using testing::placed_items;
using testing::ui_eventually;

TEST(HeldThreadOpen, ASidebarClickShowsTheWholeTranscriptOfAHeldThread) {
  mirvane::testing::TempHome home;
  testing::OffscreenApp app;
  const fs::path project = home.root() / "proj";
  fs::create_directories(project);
  const core::Thread saved = long_thread(7, project, 40);

  core::Snapshot snap;
  snap.name = "box";
  snap.instance = "run";
  snap.revision = 1;
  snap.prefs = base::codec::Value::object();
  core::Workspace ws;
  ws.id = "ws";
  ws.title = "Work";
  ws.projects = {project};
  snap.workspaces = {ws};
  snap.order = {saved.id};
  snap.threads = {saved};
  HubMirror mirror;
  ASSERT_EQ(apply_hub_snapshot_text(mirror, base::codec::to_json(snap.serialize().value()).value(), {}).outcome,
            MirrorUpdate::Outcome::Applied);
  ASSERT_TRUE(mirror.state.held.count(saved.id)) << "the thread starts held";

  ApplySnapshot apply = [&](std::string_view) -> base::Result<HubApplied> {
    HubApplied a;
    a.threads = {ThreadTitle{saved.id, saved.title}};
    return a;
  };
  auto hub = std::make_shared<Hub>(std::move(apply), "{}");
  DesktopWindows windows(hub, [&] { return &mirror.state; });
  MainWindow* window = windows.open_project_window(std::nullopt, "ws");
  window->resize(1280, 800);
  Workspace& view = *window->workspace();
  view.set_mirror([&] { return &mirror; });

  const std::string row_id = "project-thread:" + std::to_string(saved.id);
  ASSERT_TRUE(ui_eventually([&] { return view.sidebar()->row_item("project-" + project.string()) != nullptr; }));
  if (!view.sidebar()->row_item(row_id)) view.agent_panel().toggle_project_expanded(project);
  ASSERT_TRUE(ui_eventually([&] { return view.sidebar()->row_item(row_id) != nullptr; }));
  QListWidget* list = view.sidebar()->list();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(view.sidebar()->row_item(row_id)).center());

  ConversationView* conversation = view.conversation();
  ASSERT_TRUE(ui_eventually([&] { return conversation->turns().size() == 3; }));
  // Every item of the thread has its place in a turn.
  const std::set<size_t> placed = placed_items(*conversation);
  EXPECT_EQ(placed.size(), saved.items.size());
  EXPECT_EQ(*placed.rbegin(), saved.items.size() - 1);
  EXPECT_EQ(conversation->turns().front().user_message, 0u);
  // The mirror holds the thread whole now, as the service sent it.
  EXPECT_FALSE(mirror.state.held.count(saved.id));
  EXPECT_EQ(mirror_thread(mirror.state, saved.id)->items, saved.items);
}

}  // namespace
}  // namespace mirvane::desktop
