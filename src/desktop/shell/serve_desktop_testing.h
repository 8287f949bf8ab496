// Test support: a desktop shell in this process on the running `mirvane
// serve`, started as the desktop starts (first snapshot, act lane, mirror),
// and the service's desktop calls.
#pragma once

#include "base/codec/codec.h"
#include "core/links/control_socket/control_client.h"
#include "core/links/control_socket/window_listener.h"
#include "core/links/service_ctl/service_command.h"
#include "desktop/mirror/hub_mirror.h"
#include "desktop/service/act_lane.h"
#include "desktop/service/blocking_job.h"
#include "desktop/service/service_call.h"
#include "desktop/service/service_link.h"
#include "desktop/shell/desktop_app.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/mirror_apply.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/conversation/conversation_view.h"
#include "desktop/shell/workspace.h"
#include "desktop/surfaces/views/surface_host_view.h"
#include "offscreen_app.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPlainTextEdit>
#include <QSize>
#include <QTextEdit>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

inline base::Result<std::string> serve_desktop_call(std::string_view method, base::codec::Value params) {
  return core::service_command(std::nullopt, core::command_desktop(method, std::move(params)));
}

// Some reply of the conversation reads `text`.
inline bool conversation_shows(const ConversationView* view, const QString& text) {
  for (const QTextEdit* e : view->findChildren<QTextEdit*>())
    if (e->toPlainText().contains(text)) return true;
  return false;
}

#ifdef MIRVANE_EXE
// This process attached to the running service as the desktop attaches at
// start-up; a failure carries the reason.
inline ::testing::AssertionResult attached_to_service() {
  auto attached = start_or_attach_service(true, MIRVANE_EXE);
  if (!attached.ok()) return ::testing::AssertionFailure() << attached.error().full();
  return ::testing::AssertionSuccess();
}

// `serve` ready, and this process attached to it.
inline ::testing::AssertionResult attached_to(testing::ServeChild& serve) {
  if (!serve.wait_ready()) return ::testing::AssertionFailure() << serve.err();
  return attached_to_service();
}
#endif

// The application of a desktop on a service: offscreen, and like the
// desktop's own, running on when its last window closes.
struct ServeApp : testing::OffscreenApp {
  ServeApp() { app().setQuitOnLastWindowClosed(false); }
};

// The view of `host`'s tab of `kind` as an `S`, or null when no tab of that
// kind is open.
template <class S>
S* surface_of(SurfaceHost& host, std::string_view kind) {
  for (const auto& tab : host.tabs())
    if (tab.kind->info.id == kind) return dynamic_cast<S*>(tab.view.get());
  return nullptr;
}

// A window and its chat: the composer, the composer's text input and the
// conversation, found by their object names.
struct ChatWidgets {
  MainWindow* window = nullptr;
  ComposerWidget* composer = nullptr;
  QPlainTextEdit* input = nullptr;
  ConversationView* conversation = nullptr;
};

// A desktop on the running service, as the start-up makes one.
struct ServeDesktop {
  // `folder`: the project the first window opens, as `mirvane <folder>`;
  // `transport`: how the act lane reaches the service (by default as the
  // desktop does); `requests`: the window listener's queue, whose
  // questions the shell answers (none: the shell takes no requests).
  explicit ServeDesktop(std::optional<std::filesystem::path> folder = std::nullopt,
                        ServiceTransport transport = local_service_transport(),
                        std::shared_ptr<core::WindowRequests> requests = nullptr) {
    auto first = serve_desktop_call("snapshot", base::codec::parse_value(R"({"deltas":true})").value());
    EXPECT_TRUE(first.ok()) << first.error().full();
    const Post post = [](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f)); };
    DesktopLaunch launch;
    lane = ActLane::create(std::move(transport), blocking_pool_runner(), post, mirror_diff(mirror));
    launch.lane = lane;
    launch.apply = mirror_apply(mirror, launch.lane);
    launch.state = [m = mirror] { return static_cast<const MirrorState*>(&m->state); };
    launch.mirror = [m = mirror] { return m.get(); };
    // The start-up snapshot is applied before the shell exists, as the
    // desktop does.
    auto applied = launch.apply(first.ok() ? first.value() : std::string("null"));
    EXPECT_TRUE(applied.ok()) << applied.error().full();
    if (applied.ok()) launch.first = std::move(applied.value());
    launch.folder = std::move(folder);
    launch.requests = std::move(requests);
    shell = std::make_unique<DesktopShell>(std::move(launch));
  }
  ~ServeDesktop() {
    shell->release();
    EXPECT_TRUE(testing::ui_eventually([&] { return shell->link_finished(); }));
  }
  MainWindow* window() { return shell->windows().windows().front(); }
  // The first window shown, at `size` when one is given.
  MainWindow* shown_window(std::optional<QSize> size = std::nullopt) {
    MainWindow* w = window();
    if (size) w->resize(*size);
    w->show();
    return w;
  }
  // Enables `agent` and makes it the default, as the settings do, and
  // waits until the service has them and the mirror holds this computer's
  // agents, which the window asked for itself on its first frame.
  bool use_agent(const std::string& agent) {
    mirror->state.store.prefs.enabled_agents = {agent};
    mirror->state.store.prefs.agent = agent;
    shell->hub().save();
    return testing::ui_eventually([&] { return !lane->busy() && mirror->state.agents.count(std::nullopt) > 0; });
  }
  // The first window's workspace, on the project `folder`.
  Workspace* on_project(const std::filesystem::path& folder) {
    Workspace* w = window()->workspace();
    w->set_project(folder);
    return w;
  }
  // The Surfaces key pressed in `workspace`, and its side area showing the
  // home page.
  bool open_surface_home(Workspace* workspace) {
    if (!shell->keys().dispatch(workspace, "mirvane::OpenSurface")) return false;
    SurfaceHostView* view = workspace->surface_view();
    return testing::ui_eventually([&] { return view->isVisible() && view->home_page_showing(); });
  }
  // The first window's chat (in `chat`), its input focused, and `agent`
  // enabled and the composer's choice, as the settings make it.
  ::testing::AssertionResult ready_to_chat(const std::string& agent) {
    chat.window = window();
    chat.composer = chat.window->findChild<ComposerWidget*>("composer");
    chat.input = chat.window->findChild<QPlainTextEdit*>("composer-input");
    chat.conversation = chat.window->findChild<ConversationView*>("conversation");
    if (!chat.composer || !chat.input || !chat.conversation)
      return ::testing::AssertionFailure() << "the window has no composer, input or conversation";
    if (!testing::OffscreenApp::focus(chat.window, chat.input))
      return ::testing::AssertionFailure() << "the input did not get the focus";
    if (!use_agent(agent)) return ::testing::AssertionFailure() << agent << " was not enabled";
    if (!testing::ui_eventually([&] { return chat.composer->model().context().choice_agent == agent; }))
      return ::testing::AssertionFailure() << "the composer did not choose " << agent;
    return ::testing::AssertionSuccess();
  }
  AgentPanel& panel() { return window()->workspace()->agent_panel(); }
  // Clicks the sidebar's row of `id`, opening its project's row first when
  // that is folded.
  bool choose(uint64_t id) {
    const core::Thread* t = mirror_thread(mirror->state, id);
    const bool folded = t && t->project &&
                        std::none_of(panel().sidebar_list().expanded_projects.begin(),
                                     panel().sidebar_list().expanded_projects.end(),
                                     [&](const std::filesystem::path& f) { return same_path(f, *t->project); });
    if (folded) {
      panel().toggle_project_expanded(*t->project);
      QTest::qWait(0);
    }
    auto* list = window()->findChild<QListWidget*>("thread_list");
    for (int i = 0; list && i < list->count(); ++i)
      if (list->item(i)->data(Qt::UserRole).toULongLong() == id) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
        return true;
      }
    return false;
  }

  std::shared_ptr<HubMirror> mirror = std::make_shared<HubMirror>();
  std::shared_ptr<ActLane> lane;
  std::unique_ptr<DesktopShell> shell;
  ChatWidgets chat;
};

}  // namespace mirvane::desktop
