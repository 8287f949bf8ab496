// A window whose first snapshot held only the end of a long thread (the
// service withheld the rest): a click on the thread's sidebar row asks the
// service for it, says it loads while the answer is slow, and then shows
// every turn, also what streamed into the thread meanwhile and after. The
// service's side is its own snapshot builder, answering each pull.
#include "desktop/shell/desktop_windows.h"

#include "core/hub/actor/hub_state.h"
#include "core/hub/actor/revision_log.h"
#include "core/hub/desktop/snapshot_builder.h"
#include "desktop/conversation/conversation_view.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/shell/long_thread_testing.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/mirror_apply.h"
#include "desktop/shell/sidebar_view.h"
#include "desktop/shell/workspace.h"
#include "offscreen_app.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QListWidget>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;
using testing::long_thread;
using testing::placed_items;
using testing::ui_eventually;

TEST(WithheldThreadOpen, ASidebarClickFetchesTheWithheldItemsAndShowsEveryTurn) {
  mirvane::testing::TempHome home;
  testing::OffscreenApp app;
  const fs::path project = home.root() / "proj";
  fs::create_directories(project);

  core::HubState service;
  core::Workspace ws;
  ws.id = "ws";
  ws.title = "Work";
  ws.projects = {project};
  service.store.workspaces = {ws};
  service.store.threads = {long_thread(7, project, 40)};
  core::revision_log_push(std::nullopt);
  core::DeltaCache cache;
  auto build = [&](const codec::Value& params) -> base::Result<std::string> {
    return core::build_snapshot_text(service, params, cache);
  };
  auto stream = [&](const std::string& text) {
    core::hub_state_thread(service, 7)->items.emplace_back(core::AssistantItem{text});
    core::revision_log_push(core::HubEvent::thread_changed(7));
  };

  auto mirror = std::make_shared<HubMirror>();
  codec::Value first = codec::Value::object();
  first.set("deltas", codec::Value(true));
  first.set("withhold", codec::Value(true));
  auto hub = std::make_shared<Hub>(mirror_apply(mirror), build(first).value());
  ASSERT_TRUE(mirror_items_withheld(mirror->state, 7)) << "the first snapshot withholds the thread's items";
  // Its end: the last answer and the turn's end.
  EXPECT_EQ(mirror_thread(mirror->state, 7)->items.size(), 2u);

  // The pulls wait here until the test answers them.
  std::vector<std::function<void()>> waiting;
  HubRequests requests;
  requests.hub = hub;
  requests.report = [](const base::Error& e) { ADD_FAILURE() << e.full(); };
  requests.state = [&] { return &mirror->state; };
  requests.pull = [&](codec::Value params, std::function<void(base::Result<std::string>)> done) {
    waiting.push_back([&, params = std::move(params), done = std::move(done)] { done(build(params)); });
  };

  DesktopWindows windows(hub, [&] { return &mirror->state; });
  MainWindow* window = windows.open_project_window(std::nullopt, "ws");
  window->resize(1280, 800);
  Workspace& view = *window->workspace();
  view.set_mirror([&] { return mirror.get(); });
  view.set_hub_requests(requests);

  const std::string row_id = "project-thread:7";
  ASSERT_TRUE(ui_eventually([&] { return view.sidebar()->row_item("project-" + project.string()) != nullptr; }));
  if (!view.sidebar()->row_item(row_id)) view.agent_panel().toggle_project_expanded(project);
  ASSERT_TRUE(ui_eventually([&] { return view.sidebar()->row_item(row_id) != nullptr; }));
  QListWidget* list = view.sidebar()->list();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(view.sidebar()->row_item(row_id)).center());

  // One pull asks for the thread; while it is not answered the transcript
  // says it loads.
  ASSERT_TRUE(ui_eventually([&] { return waiting.size() == 1; }));
  ConversationView* conversation = view.conversation();
  QWidget* loading = conversation->findChild<QWidget*>("remote-load");
  ASSERT_NE(loading, nullptr);
  ASSERT_TRUE(ui_eventually([&] { return loading->isVisible(); }));
  EXPECT_EQ(waiting.size(), 1u) << "the thread is asked for once";

  // A turn streams into the thread before the service answers.
  stream("streamed while opening");
  std::exchange(waiting, {}).front()();
  const size_t count = core::hub_state_thread(service, 7)->items.size();
  ASSERT_TRUE(ui_eventually([&] { return !placed_items(*conversation).empty() &&
                                         *placed_items(*conversation).rbegin() == count - 1; }));
  EXPECT_FALSE(loading->isVisible());
  EXPECT_EQ(placed_items(*conversation).size(), count);
  EXPECT_EQ(conversation->turns().front().user_message, 0u);
  EXPECT_FALSE(mirror_items_withheld(mirror->state, 7));
  EXPECT_EQ(mirror_thread(mirror->state, 7)->items, core::hub_state_thread(service, 7)->items);

  // What streams after comes as deltas onto the whole thread, each once.
  for (int i = 0; i < 3; ++i) {
    stream("streamed after " + std::to_string(i));
    codec::Value poll = codec::Value::object();
    poll.set("deltas", codec::Value(true));
    poll.set("instance", codec::Value(hub->instance()));
    poll.set("since", codec::Value(hub->revision()));
    hub->add_transcript_params(poll);
    auto applied = hub->apply_pulled(build(poll).value(), hub->instance(), hub->revision());
    ASSERT_TRUE(applied.ok() && *applied);
  }
  const auto& items = core::hub_state_thread(service, 7)->items;
  EXPECT_EQ(mirror_thread(mirror->state, 7)->items, items);
  ASSERT_TRUE(ui_eventually([&] { return placed_items(*conversation).size() == items.size(); }));
  EXPECT_TRUE(waiting.empty()) << "a whole thread is not asked for again";
}

}  // namespace
}  // namespace mirvane::desktop
