// The composer of a desktop window against a real `mirvane serve` whose
// Claude Code runs on the scripted model server: a prompt typed into a new
// chat makes a thread and gets its reply in the conversation, the next one
// goes to that thread, one typed during a waiting turn is queued and
// removed, and the stop button ends the turn. The
// shell runs in this process on Qt's offscreen platform, driven by the
// widgets' object names.
#include "agent_serve.h"
#include "base/codec/codec.h"
#include "core/links/control_socket/control_client.h"
#include "core/links/live/feed_testing.h"
#include "core/links/service_ctl/service_command.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/conversation/conversation_view.h"
#include "desktop/mirror/hub_mirror.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/service/act_lane.h"
#include "desktop/service/blocking_job.h"
#include "desktop/service/service_call.h"
#include "desktop/service/service_link.h"
#include "desktop/shell/desktop_app.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/mirror_apply.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/shell/workspace.h"
#include "offscreen_app.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;

using testing::json_text;

class ComposerSend : public testing::AgentServeTest {
 protected:
  fs::path gate() const { return root.path() / "gate"; }
  void SetUp() override {
    const std::string wait_gate = testing::wait_for_gate(gate());
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(R"js({"side_text": "Scripted session", "turns": [
      {"match": "hello composer", "steps": [{"text": "Composer reply arrived."}]},
      {"match": "second prompt", "steps": [{"text": "Second reply arrived."}]},
      {"match": "wait for the gate", "steps": [
        {"text": "Waiting for the gate."}, {"shell": )js" + json_text(wait_gate) +
                                                R"js(}, {"text": "Gate passed."}]}]})js"));
  }
};

// Holds the desktop's calls that carry new threads until opened (or a
// minute has passed, so a failing test cannot hang).
struct NewThreadGate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = true;
  int held = 0;
  ServiceTransport wrap(ServiceTransport inner) {
    return [this, inner](std::string_view method, const codec::Value& params) {
      const codec::Value* save = params.is_object() ? params.find("Save") : nullptr;
      const codec::Value* made = save && save->is_object() ? save->find("new_threads") : nullptr;
      if (method == "act" && made && made->is_array() && !made->as_array().empty()) {
        std::unique_lock lock(mu);
        ++held;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return open; });
      }
      return inner(method, params);
    };
  }
  void set_open(bool o) {
    std::lock_guard lock(mu);
    open = o;
    cv.notify_all();
  }
  int held_calls() {
    std::lock_guard lock(mu);
    return held;
  }
};

// A new chat's thread goes to the service with the edits before its first
// message. A snapshot taken before those arrived lacks the thread: applied
// while they are still on their way, it must not drop the thread or close
// its tab, and the reply then shows in it.
TEST_F(ComposerSend, ASnapshotThatPredatesANewChatLeavesItsThreadAndTab) {
  ASSERT_TRUE(attached_to_service());
  ServeApp app;
  NewThreadGate gate;
  ServeDesktop desktop(work, gate.wrap(local_service_transport()));
  // Whatever happens, nothing stays held once the test ends.
  struct Release {
    NewThreadGate& gate;
    ~Release() { gate.set_open(true); }
  } release{gate};
  ASSERT_TRUE(desktop.ready_to_chat("claude")) << serve->err();
  auto [window, composer, input, conversation] = desktop.chat;

  // The new chat's edits are held on their way.
  gate.set_open(false);
  QTest::keyClicks(input, "hello composer");
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_TRUE(testing::ui_eventually([&] { return gate.held_calls() > 0; }));
  ASSERT_TRUE(testing::ui_eventually([&] { return composer->model().context().thread.has_value(); }));
  const uint64_t id = *composer->model().context().thread;
  ASSERT_EQ(desktop.panel().selected_thread(), id);

  // Meanwhile another client adds a thread: the snapshot that brings it
  // predates the new chat.
  const std::string other = codec::to_json(core::feed_testing::thread_with(7301, 1)).value();
  auto added = serve_desktop_call(
      "act", codec::parse_value(R"({"Save":{"prefs":{},"workspaces":{},"threads":{},"new_threads":[)" + other + "]}}")
                 .value());
  ASSERT_TRUE(added.ok()) << added.error().full();
  ASSERT_TRUE(testing::ui_eventually([&] { return mirror_thread(desktop.mirror->state, 7301) != nullptr; }));
  EXPECT_NE(mirror_thread(desktop.mirror->state, id), nullptr) << "the new chat left the mirror";
  EXPECT_EQ(desktop.panel().selected_thread(), id);
  const ChatTabEntries tabs = desktop.panel().chat_tab_entries();
  EXPECT_NE(std::find(tabs.tabs.begin(), tabs.tabs.end(), std::optional<uint64_t>(id)), tabs.tabs.end());

  // Let go: the chat gets its reply where it was opened.
  gate.set_open(true);
  EXPECT_TRUE(testing::ui_eventually([&] { return conversation_shows(conversation, "Composer reply arrived."); },
                                     std::chrono::seconds(180)))
      << serve->err();
  EXPECT_EQ(desktop.panel().selected_thread(), id);
}

TEST_F(ComposerSend, ANewChatsPromptGetsItsReplyTheNextGoesToItsThreadOneQueuesAndStopEndsATurn) {
  ASSERT_TRUE(attached_to_service());

  ServeApp app;
  ServeDesktop desktop(work);
  auto& shell = desktop.shell;
  auto& mirror = desktop.mirror;
  ASSERT_EQ(shell->windows().windows().size(), 1u);
  MainWindow* window = shell->windows().windows().front();
  auto* composer = window->findChild<ComposerWidget*>("composer");
  auto* input = window->findChild<QPlainTextEdit*>("composer-input");
  auto* action = window->findChild<QToolButton*>("composer-action");
  auto* conversation = window->findChild<ConversationView*>("conversation");
  auto* threads = window->findChild<QListWidget*>("thread_list");
  ASSERT_TRUE(composer && input && action && conversation && threads);
  ASSERT_TRUE(testing::OffscreenApp::focus(window, input));

  // The user enables Claude Code and makes it the default, as the settings
  // do: the edit goes to the service with the next action.
  ASSERT_TRUE(desktop.use_agent("claude")) << serve->err();
  ASSERT_TRUE(testing::ui_eventually([&] { return composer->model().context().choice_agent == "claude"; }))
      << serve->err();

  // A new chat: Enter sends, the thread is made in the window's project.
  QTest::keyClicks(input, "hello composer");
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_TRUE(testing::ui_eventually([&] {
    return conversation_shows(conversation, "Composer reply arrived.");
  }, std::chrono::seconds(180))) << serve->err();
  EXPECT_EQ(input->toPlainText(), "");
  ASSERT_TRUE(composer->model().context().thread);
  const uint64_t id = *composer->model().context().thread;
  EXPECT_TRUE(shown(id).is_object()) << "the service holds the new thread";
  const core::Thread* made = mirror_thread(mirror->state, id);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->agent, "claude");
  EXPECT_EQ(made->project, work);
  ASSERT_TRUE(testing::ui_eventually([&] {
    return threads->currentItem() && threads->currentItem()->data(Qt::UserRole).toULongLong() == id;
  })) << "the new thread is chosen in the list";
  EXPECT_EQ(threads->currentItem()->text(), "hello composer");

  // The next prompt, with a line break, goes to the chosen thread.
  QTest::keyClicks(input, "second prompt");
  QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(input, "of two lines");
  action->click();
  ASSERT_TRUE(testing::ui_eventually([&] {
    return conversation_shows(conversation, "Second reply arrived.");
  }, std::chrono::seconds(180))) << serve->err();
  EXPECT_EQ(composer->model().context().thread, id);
  bool two_lines = false;
  for (const auto& item : mirror_thread(mirror->state, id)->items)
    if (const auto* m = item.get<core::UserMessage>()) two_lines = two_lines || m->text == "second prompt\nof two lines";
  EXPECT_TRUE(two_lines);

  // The thread's access level, chosen in the picker, is stored by the
  // service.
  auto* access = window->findChild<QToolButton*>("access-picker");
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(access->text(), "Full access");
  QAction* read_only = access->menu()->findChild<QAction*>("access-read_only");
  ASSERT_NE(read_only, nullptr);
  read_only->trigger();
  EXPECT_EQ(access->text(), "Read only");
  ASSERT_TRUE(testing::ui_eventually([&] {
    return mirvane({"show", "--json", std::to_string(id)}).out.find(R"("access": "read_only")") !=
           std::string::npos;
  })) << mirvane({"show", "--json", std::to_string(id)}).out;

  // A waiting turn: with nothing typed the button stops it.
  QTest::keyClicks(input, "wait for the gate");
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_TRUE(testing::ui_eventually([&] {
    return conversation_shows(conversation, "Waiting for the gate.") &&
           action->property("form").toString() == "stop";
  }, std::chrono::seconds(180))) << serve->err();
  EXPECT_TRUE(action->isEnabled());
  // A prompt typed meanwhile is queued behind the turn, and removed again.
  QTest::keyClicks(input, "queued prompt");
  EXPECT_EQ(action->property("form").toString(), "queue");
  QTest::keyClick(input, Qt::Key_Return);
  auto* pending = window->findChild<QWidget*>("pending-prompts");
  ASSERT_NE(pending, nullptr);
  QLabel* queued_text = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    queued_text = pending->findChild<QLabel*>("queued-prompt-text");
    return !pending->isHidden() && queued_text && queued_text->text() == "queued prompt";
  }, std::chrono::seconds(120))) << serve->err();
  EXPECT_EQ(input->toPlainText(), "");
  EXPECT_EQ(pending->findChild<QLabel*>("queued-prompt-state")->text(), "Queued");
  pending->findChild<QToolButton*>("remove-prompt")->click();
  ASSERT_TRUE(testing::ui_eventually([&] { return pending->isHidden(); }, std::chrono::seconds(120)))
      << serve->err();
  action->click();
  // The thread is marked as stopping until its turn has ended.
  const AgentPanel& panel = window->workspace()->agent_panel();
  ASSERT_TRUE(panel.is_stopping(id) || !composer->model().context().running);
  ASSERT_TRUE(testing::ui_eventually([&] {
    return !composer->model().context().running && action->property("form").toString() == "send" &&
           !action->isEnabled();
  }, std::chrono::seconds(180))) << serve->err();
  EXPECT_FALSE(conversation_shows(conversation, "Gate passed."));
  EXPECT_TRUE(testing::ui_eventually([&] { return !panel.is_stopping(id); }));
}

}  // namespace
}  // namespace mirvane::desktop
