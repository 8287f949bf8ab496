// Typing while an agent streams into a long thread: a real desktop window
// on a private X display, on a real `mirvane serve` whose Claude Code runs
// on the scripted model server. A thread of 10,000 items is opened, a
// prompt starts a turn whose reply streams as about 2,000 text deltas, and
// 50 characters typed into the composer meanwhile all arrive, in order.
// Each step waits for the state it leads to, so a loaded machine only
// makes the test slower.
#include "agent_serve.h"
#include "base/codec/codec.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/conversation/conversation_view.h"
#include "desktop/mirror/hub_mirror.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/service/service_call.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QtTest/QTest>

#include <cstdlib>
#include <string>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

constexpr int kItems = 10000;
// Each text step streams as about three deltas.
constexpr int kTextSteps = 670;
constexpr int kTyped = 50;

// The mark of text step `k` in the reply.
std::string step_text(int k) { return "w" + std::to_string(k) + "."; }

std::string stream_script() {
  std::string steps;
  for (int k = 0; k < kTextSteps; ++k) {
    if (k > 0) steps += ",";
    steps += R"({"text": ")" + step_text(k) + R"( "})";
  }
  // A pause between the stream's events keeps the turn streaming while
  // the keys go in.
  return R"js({"side_text": "Scripted session", "chunk_delay_ms": 4, "turns": [
    {"match": "stream a long reply", "steps": [)js" +
         steps + "]}]}";
}

core::Thread long_thread(uint64_t id, const std::filesystem::path& project) {
  core::Thread t;
  t.id = id;
  t.title = "a long thread";
  t.agent = "claude";
  t.access = core::AccessLevel::full;
  t.project = project;
  t.updated_at = 1;
  int k = 0;
  while (static_cast<int>(t.items.size()) < kItems) {
    core::UserMessage m;
    m.text = "Please do step " + std::to_string(k);
    t.items.emplace_back(std::move(m));
    t.items.emplace_back(core::AssistantItem{"Step **" + std::to_string(k) + "** is done.\n\n```\nint x = 1;\n```\n"});
    core::ToolItem tool;
    tool.id = "t" + std::to_string(k);
    tool.title = "cargo test";
    tool.status = core::ToolStatus::Done;
    tool.output = "ok\n";
    t.items.emplace_back(tool);
    core::TurnEnd end;
    end.ms = 4200;
    t.items.emplace_back(end);
    ++k;
  }
  return t;
}

// The text the agent replied after the last user message of the thread.
std::string streamed_reply(const core::Thread& t) {
  std::string out;
  for (auto it = t.items.rbegin(); it != t.items.rend(); ++it) {
    if (it->get<core::UserMessage>()) break;
    if (const auto* a = it->get<core::AssistantItem>()) out = a->text + out;
  }
  return out;
}

class ComposerStreaming : public testing::AgentServeTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_agent_serve(stream_script())); }
};

TEST_F(ComposerStreaming, CharactersTypedWhileALongThreadStreamsAllArriveInOrder) {
  ASSERT_TRUE(attached_to_service());
  constexpr uint64_t kThread = 7401;
  const std::string thread_json = codec::to_json(long_thread(kThread, work)).value();
  auto saved = serve_desktop_call(
      "act", codec::parse_value(R"({"Save":{"prefs":{},"workspaces":{},"threads":{},"new_threads":[)" +
                                thread_json + "]}}")
                 .value());
  ASSERT_TRUE(saved.ok()) << saved.error().full();

  testing::Xvfb x;
  ASSERT_TRUE(x.ok()) << x.error();
  x.use_for_qt();
  int argc = 1;
  char name[] = "mirvane";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  {
    ServeDesktop desktop(work);
    MainWindow* window = desktop.shown_window(QSize(1200, 900));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60000));
    ASSERT_TRUE(desktop.ready_to_chat("claude")) << serve->err();
    auto [_, composer, input, conversation] = desktop.chat;

    // The long thread, chosen in the sidebar, fills the conversation.
    ASSERT_TRUE(testing::ui_eventually([&] { return mirror_thread(desktop.mirror->state, kThread) != nullptr; },
                                       std::chrono::seconds(120)));
    ASSERT_TRUE(testing::ui_eventually([&] { return desktop.choose(kThread); }));
    ASSERT_TRUE(testing::ui_eventually([&] { return conversation->turns().size() >= kItems / 4; },
                                       std::chrono::seconds(120)));
    ASSERT_TRUE(testing::ui_eventually([&] { return composer->model().context().thread == kThread; }));

    // The prompt starts the turn; the reply begins to stream.
    window->activateWindow();
    input->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(testing::ui_eventually([&] { return QApplication::focusWidget() == input; }));
    QTest::keyClicks(input, "stream a long reply");
    QTest::keyClick(input, Qt::Key_Return);
    auto reply = [&] {
      const core::Thread* t = mirror_thread(desktop.mirror->state, kThread);
      return t ? streamed_reply(*t) : std::string();
    };
    ASSERT_TRUE(testing::ui_eventually([&] { return reply().find(step_text(3)) != std::string::npos; },
                                       std::chrono::seconds(180)))
        << serve->err();
    ASSERT_EQ(input->toPlainText(), "");

    // 50 characters, each after the next piece of the stream reached the
    // window (or the stream ended).
    const size_t at_first_key = reply().size();
    std::string typed;
    for (int i = 0; i < kTyped; ++i) {
      const char c = static_cast<char>(i % 2 == 0 ? 'a' + i % 26 : 'A' + (i * 7) % 26);
      typed += c;
      const size_t before = reply().size();
      QTest::keyClick(input, c);
      ASSERT_TRUE(testing::ui_eventually([&] {
        return reply().size() > before || reply().find(step_text(kTextSteps - 1)) != std::string::npos;
      }, std::chrono::seconds(120))) << serve->err();
    }
    const size_t at_last_key = reply().size();
    EXPECT_GT(at_last_key, at_first_key) << "the reply streamed while the keys went in";
    EXPECT_EQ(input->toPlainText().toStdString(), typed);

    // The whole stream arrived, and the typed text is still there, unsent.
    ASSERT_TRUE(testing::ui_eventually([&] { return reply().find(step_text(kTextSteps - 1)) != std::string::npos; },
                                       std::chrono::seconds(180)))
        << serve->err();
    for (int k = 0; k < kTextSteps; ++k) ASSERT_NE(reply().find(step_text(k)), std::string::npos) << k;
    EXPECT_EQ(input->toPlainText().toStdString(), typed);
  }
}

}  // namespace
}  // namespace mirvane::desktop
