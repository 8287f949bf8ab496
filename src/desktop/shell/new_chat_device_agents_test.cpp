// A new chat sent from a window that shows another device's workspace runs
// on that device. Two real `mirvane serve` on one machine, the second
// linked to the first as the SSH server "b"; both find Claude Code on the
// scripted model server. The desktop is the first's, offscreen.
#include "agent_serve.h"
#include "base/codec/codec.h"
#include "core/links/live/sync_link.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/composer/context_row.h"
#include "desktop/conversation/conversation_view.h"
#include "desktop/mirror/hub_mirror.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/panel/agent_panel.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/shell/workspace.h"
#include "offscreen_app.h"
#include "platform/process.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>

#include <memory>
#include <string>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;

class NewChatOnADevice : public testing::AgentServeTest {
 protected:
  std::unique_ptr<testing::TempHome> home_b;
  std::unique_ptr<testing::ServeChild> b;
  fs::path work_b;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_offline("claude", R"js({"side_text": "Scripted session", "turns": [
      {"match": "hello from a", "steps": [{"text": "Reply made on b."}]}]})js"));
    work_b = root.path() / "work-b";
    fs::create_directories(work_b);
    home_b = std::make_unique<testing::TempHome>();
    b = std::make_unique<testing::ServeChild>(*home_b, serve_env());
    ASSERT_TRUE(b->wait_ready()) << b->err();
    // Made last, this home is the process's: the desktop below is a's.
    app = std::make_unique<testing::TempHome>();
    testing::ChildEnv env = serve_env();
    for (auto& [k, v] : testing::follow_as_server_b(*app, *home_b)) env[k] = v;
    serve = std::make_unique<testing::ServeChild>(*app, env);
    ASSERT_TRUE(serve->wait_ready()) << serve->err();
    ASSERT_TRUE(testing::poll_until([&] { return agent_status("claude") == "ready"; }))
        << mirvane({"agents", "list", "--json"}).out << serve->err();
  }
  void TearDown() override {
    serve.reset();
    b.reset();
    app.reset();
    home_b.reset();
    OfflineAgentTest::TearDown();
  }
  // The workspace "wb" of b, whose folder for new chats is work-b, saved
  // through the service, held by `d`'s mirror and shown in `workspace`.
  ::testing::AssertionResult show_workspace_on_b(ServeDesktop& d, Workspace* workspace) const {
    auto saved = serve_desktop_call(
        "act", codec::parse_value(R"({"Save":{"prefs":{"remote_dirs":{"ssh:b":)" + testing::json_text(work_b.string()) +
                                  R"(}},"workspaces":{"wb":{"id":"wb","title":"On b","device":"ssh:b","device_name":"b"}},)"
                                  R"("threads":{},"new_threads":[]}})")
                   .value());
    if (!saved.ok()) return ::testing::AssertionFailure() << saved.error().full();
    if (!testing::ui_eventually([&] {
          for (const auto& ws : d.mirror->state.store.workspaces)
            if (ws.id == "wb") return d.mirror->state.store.prefs.remote_dirs.count("ssh:b") > 0;
          return false;
        }))
      return ::testing::AssertionFailure() << "the mirror has no workspace wb of b";
    workspace->show_workspace(std::string("wb"));
    return ::testing::AssertionSuccess();
  }
  // `mirvane threads --all --json` on b.
  std::string threads_on_b() const {
    return testing::run_mirvane({"threads", "--all", "--json"}, testing::child_env(*home_b), work_b).out;
  }
};

TEST_F(NewChatOnADevice, ANewChatInAWorkspaceOfAnotherDeviceRunsThereInItsFolder) {
  ASSERT_TRUE(attached_to_service());
  ServeApp app_;
  ServeDesktop d(work);
  MainWindow* window = d.shown_window();
  ASSERT_TRUE(d.use_agent("claude")) << serve->err();

  // The workspace "wb" is hosted by b, and b's folder for new chats is
  // work-b.
  Workspace* workspace = window->workspace();
  ASSERT_TRUE(show_workspace_on_b(d, workspace));
  ASSERT_TRUE(testing::ui_eventually(
      [&] { return workspace->agent_panel().active_device() == std::optional<std::string>("ssh:b"); }));

  auto* composer = window->findChild<ComposerWidget*>("composer");
  auto* input = window->findChild<QPlainTextEdit*>("composer-input");
  auto* conversation = window->findChild<ConversationView*>("conversation");
  ASSERT_TRUE(composer && input && conversation);
  ASSERT_TRUE(testing::ui_eventually([&] { return composer->model().context().choice_agent.has_value(); }))
      << serve->err();
  ASSERT_TRUE(testing::OffscreenApp::focus(window, input));
  QTest::keyClicks(input, "hello from a");
  QTest::keyClick(input, Qt::Key_Return);

  // The thread names b and b's folder, and b runs it: its reply comes back.
  ASSERT_TRUE(testing::ui_eventually([&] { return composer->model().context().thread.has_value(); }));
  const uint64_t id = *composer->model().context().thread;
  const core::Thread* made = mirror_thread(d.mirror->state, id);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->machine, std::optional<std::string>("ssh:b"));
  EXPECT_EQ(made->machine_name, std::optional<std::string>("b"));
  EXPECT_EQ(made->project, work_b);
  ASSERT_TRUE(testing::ui_eventually([&] { return threads_on_b().find("hello from a") != std::string::npos; },
                                     std::chrono::seconds(120)))
      << threads_on_b() << b->err() << serve->err();
  EXPECT_TRUE(testing::ui_eventually([&] { return conversation_shows(conversation, "Reply made on b."); },
                                     std::chrono::seconds(180)))
      << threads_on_b() << b->err();
}

// The new chat's context row of b's folder shows b's git facts: its
// branch and branches, read on b. The desktop reaches b as its service
// does, over a link to b's service on this machine.
TEST_F(NewChatOnADevice, TheContextRowShowsTheDevicesBranches) {
  auto git = [&](std::vector<std::string> args) {
    platform::ProcessSetup setup;
    setup.argv = {"git", "-C", work_b.string()};
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    setup.env = {{"GIT_AUTHOR_NAME", "t"}, {"GIT_AUTHOR_EMAIL", "t@t"},
                 {"GIT_COMMITTER_NAME", "t"}, {"GIT_COMMITTER_EMAIL", "t@t"}};
    auto r = platform::run_capture(setup, {}, std::chrono::seconds(60));
    ASSERT_TRUE(r.ok() && r.value().status.code == 0) << (r.ok() ? r.value().err : r.error().full());
  };
  ASSERT_NO_FATAL_FAILURE(git({"init", "-q", "-b", "trunk-on-b"}));
  ASSERT_NO_FATAL_FAILURE(git({"commit", "-q", "--allow-empty", "-m", "first"}));
  ASSERT_NO_FATAL_FAILURE(git({"branch", "feature-on-b"}));
  core::sync_link_start("ssh:b", home_b->home());
  // Git in this process finds no repository, so the facts shown can only
  // come from b.
  testing::ScopedEnv no_local_git;
  no_local_git.set("GIT_DIR", (root.path() / "no-such-git-dir").string());
  ASSERT_TRUE(attached_to_service());
  ServeApp app_;
  ServeDesktop d(work);
  MainWindow* window = d.shown_window();
  ASSERT_TRUE(d.use_agent("claude")) << serve->err();
  Workspace* workspace = window->workspace();
  ASSERT_TRUE(show_workspace_on_b(d, workspace));
  auto* composer = window->findChild<ComposerWidget*>("composer");
  ASSERT_NE(composer, nullptr);
  QToolButton* branch = nullptr;
  ASSERT_TRUE(testing::ui_eventually(
      [&] {
        branch = composer->context_row()->findChild<QToolButton*>("branch-picker");
        return branch && branch->isVisible() && branch->text() == "trunk-on-b";
      },
      std::chrono::seconds(120)))
      << (branch ? branch->text().toStdString() : "-") << b->err() << serve->err();
  QMenu* menu = branch->menu();
  ASSERT_NE(menu, nullptr);
  Q_EMIT menu->aboutToShow();
  QStringList items;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) items << a->text();
  EXPECT_TRUE(items.contains("feature-on-b")) << items.join("|").toStdString();
  EXPECT_EQ(composer->context_row()->findChild<QToolButton*>("workspace-picker")->text(), "Current folder");
}

}  // namespace
}  // namespace mirvane::desktop
