// The Bots UI of a desktop window against a real `mirvane serve` whose
// Claude Code runs on the scripted model server: a bot made through the
// service shows in the Bots section, its row opens its chat, a message
// typed into the composer goes to the bot, the live block shows while the
// bot works and its reply arrives as a bubble row. The shell runs in this
// process on Qt's offscreen platform, driven by the widgets' object names.
#include "agent_serve.h"
#include "base/codec/codec.h"
#include "desktop/mirror/mirror_state.h"
#include "core/links/control_socket/control_client.h"
#include "core/links/service_ctl/service_command.h"
#include "desktop/shell/bot_chat_window_test_support.h"
#include "desktop/bots/bot_conversation_view.h"
#include "desktop/bots/bots_serve_testing.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/hub/hub_requests.h"
#include "desktop/mirror/hub_mirror.h"
#include "desktop/service/act_lane.h"
#include "desktop/service/blocking_job.h"
#include "desktop/service/service_call.h"
#include "desktop/shell/desktop_app.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/mirror_apply.h"
#include "desktop/shell/sidebar_view.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/shell/workspace.h"
#include "offscreen_app.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <fstream>
#include <memory>
#include <string>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;

using testing::json_text;

// What the view shows, for a failure's message.
std::string dump(const BotConversationView* view) {
  if (!view->shown()) return "nothing shown";
  const BotConversation& c = *view->shown();
  std::string out = "messages " + std::to_string(c.message_count) + ", busy " + std::to_string(c.busy_bots.size());
  for (const auto& r : c.rows) {
    out += "\n" + r.id + ":";
    for (const auto& b : r.bubbles) out += " [" + b + "]";
    out += r.text;
  }
  for (const auto& l : c.live) out += "\nlive " + l.id + " " + l.status;
  return out;
}

bool view_shows(const QWidget* view, const QString& text) {
  for (const QTextEdit* e : view->findChildren<QTextEdit*>())
    if (e->toPlainText().contains(text)) return true;
  for (const QLabel* l : view->findChildren<QLabel*>())
    if (l->text().contains(text)) return true;
  return false;
}

class BotChat : public testing::AgentServeTest {
 protected:
  fs::path gate() const { return root.path() / "gate"; }
  void SetUp() override {
    const std::string wait_gate = testing::wait_for_gate(gate());
    // A one-pixel PNG and a PDF written into the chat's folder.
    const std::string draw =
        "printf '%s' 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==' "
        "| base64 -d > chart.png && printf '%%PDF-1.4' > report.pdf && echo drawn";
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(R"js({"side_text": "Scripted session", "turns": [
      {"match": "hello bot", "steps": [
        {"text": "Looking into it."}, {"shell": )js" + json_text(wait_gate) +
                                              R"js(}, {"text": "**Bot reply** arrived."}]},
      {"match": "draw the chart", "steps": [
        {"shell": )js" + json_text(draw) + R"js(}, {"text": )js" +
                                              json_text("![chart](chart.png)\n\nThe [report](report.pdf) is ready.") +
                                              R"js(}]}]})js"));
  }
};

TEST_F(BotChat, ABotMadeThroughTheServiceOpensFromItsRowAndAnswersInBubbles) {
  ASSERT_TRUE(attached_to_service());

  ServeApp app;
  ServeDesktop desktop(work);
  auto& shell = desktop.shell;
  auto& mirror = desktop.mirror;
  ASSERT_EQ(shell->windows().windows().size(), 1u);
  auto [window, workspace, input, view, composer] = bots_testing::bot_chat_window(desktop);
  auto* threads = window->findChild<QListWidget*>("thread_list");
  ASSERT_TRUE(input && threads);
  EXPECT_EQ(view, nullptr) << "made as the first bot chat shows";

  // Claude Code is enabled and detected, as the settings do.
  ASSERT_TRUE(desktop.use_agent("claude")) << serve->err();

  // The bot is made through the service, in the window's workspace.
  const std::optional<std::string> ws = workspace->agent_panel().active_workspace();
  ASSERT_TRUE(ws.has_value());
  const std::optional<std::string> bot_id = bots_testing::add_bot(
      shell->hub_requests(), bots_testing::bot_profile("Ada", "mascot:cat:red", "Runs **the tests**"), "claude", ws);
  ASSERT_TRUE(bot_id.has_value()) << serve->err();

  // The Bots section lists it with its description as preview.
  workspace->agent_panel().set_sidebar_tab(SidebarSection::Bots);
  QListWidgetItem* row = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    row = workspace->sidebar()->row_item("bot-" + *bot_id);
    return row != nullptr;
  })) << serve->err();
  EXPECT_EQ(row->text(), "Ada");

  // Its row opens its chat through the service.
  const QRect at = threads->visualItemRect(row);
  QTest::mouseClick(threads->viewport(), Qt::LeftButton, {}, at.center());
  ASSERT_TRUE(testing::ui_eventually([&] {
    view = bots_testing::bot_view(window);
    return view && view->isVisible() && view->shown().has_value();
  })) << serve->err();
  const uint64_t chat = view->shown()->thread;
  const core::Thread* t = mirror_thread(mirror->state, chat);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->bot, *bot_id);
  EXPECT_FALSE(view->shown()->is_group);

  // A message goes to the bot; the live block shows while it works.
  ASSERT_TRUE(testing::OffscreenApp::focus(window, input));
  QTest::keyClicks(input, "hello bot");
  // The chat's agent is the detected Claude Code: the message can go.
  ASSERT_NE(composer, nullptr);
  ASSERT_TRUE(testing::ui_eventually([&] { return composer->model().can_send(); })) << serve->err();
  EXPECT_EQ(composer->model().context().thread, chat);
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_TRUE(testing::ui_eventually([&] {
    return view->findChild<QWidget*>(QString::fromStdString("group-active-" + *bot_id)) != nullptr &&
           view_shows(view, "Looking into it.");
  }, std::chrono::seconds(180))) << dump(view) << serve->err();
  auto* status = view->findChild<QLabel*>(QString::fromStdString("typing-" + *bot_id));
  ASSERT_NE(status, nullptr);
  EXPECT_FALSE(status->text().isEmpty());
  EXPECT_TRUE(view->findChild<QWidget*>("bot-user-message-" + QString::number(view->shown()->message_count - 1)) ||
              view_shows(view, "hello bot"));

  // The turn ends: the block goes and the reply is a row of bubbles.
  std::ofstream(gate()).put('\n');
  ASSERT_TRUE(testing::ui_eventually([&] {
    if (!view->shown() || !view->shown()->live.empty()) return false;
    for (const auto& r : view->shown()->rows)
      if (r.kind == BotConversationRow::Kind::Bot && !r.bubbles.empty() &&
          r.bubbles.back().find("arrived.") != std::string::npos)
        return view_shows(view, "Bot reply arrived.");
    return false;
  }, std::chrono::seconds(180))) << dump(view) << serve->err();
  EXPECT_EQ(view->findChild<QWidget*>(QString::fromStdString("group-active-" + *bot_id)), nullptr);
  EXPECT_FALSE(view_shows(view, "**Bot reply**")) << "bubbles show Markdown rendered";

  // A turn that writes a chart and a report and names both: the chart is
  // a card instead of its markup, the report a file card under the link.
  ASSERT_TRUE(testing::OffscreenApp::focus(window, input));
  QTest::keyClicks(input, "draw the chart");
  ASSERT_TRUE(testing::ui_eventually([&] { return composer->model().can_send(); })) << serve->err();
  QTest::keyClick(input, Qt::Key_Return);
  const BotConversationRow* drawn = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    drawn = nullptr;
    if (!view->shown() || !view->shown()->live.empty()) return false;
    for (const auto& r : view->shown()->rows)
      if (r.kind == BotConversationRow::Kind::Bot && !r.images.empty() && !r.documents.empty()) drawn = &r;
    return drawn != nullptr;
  }, std::chrono::seconds(180))) << dump(view) << serve->err();
  EXPECT_EQ(drawn->images.front().filename(), "chart.png");
  EXPECT_EQ(drawn->documents.front().filename(), "report.pdf");
  EXPECT_EQ(drawn->bubbles, std::vector<std::string>{"The [report](report.pdf) is ready."});
  const std::string n = std::to_string(drawn->index);
  ASSERT_TRUE(testing::ui_eventually([&] {
    return view->findChild<QWidget*>(QString::fromStdString("bot-tool-image-" + n + "-0")) &&
           view->findChild<QWidget*>(QString::fromStdString("bot-file-card-" + n + "-0"));
  })) << dump(view);
}

}  // namespace
}  // namespace mirvane::desktop
