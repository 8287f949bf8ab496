// A group chat of three bots against a real `mirvane serve` whose Claude
// Code and Codex run on the scripted model server: the desktop window shows
// the empty group's introduction, the lead answers the user's message and
// privately asks another bot through its peer tool (the service's
// `bots.peer_message`), which shows as a peer card with the answer; the
// lead's mention of a third bot brings it in, and that bot's "[PASS]" to a
// later question adds no row. The shell runs in this process on Qt's
// offscreen platform, driven by the widgets' object names.
#include "agent_serve.h"
#include "base/codec/codec.h"
#include "core/model/bots/bot_records.h"
#include "core/model/bots/chat_fields.h"
#include "core/model/threads/peer_exchange.h"
#include "desktop/bots/bot_conversation_view.h"
#include "desktop/shell/bot_chat_window_test_support.h"
#include "desktop/bots/bots_serve_testing.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/hub/hub_requests.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/shell/serve_desktop_testing.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

std::string dump(const BotConversationView* view) {
  if (!view->shown()) return "nothing shown";
  const BotConversation& c = *view->shown();
  std::string out = "messages " + std::to_string(c.message_count) + ", busy " + std::to_string(c.busy_bots.size());
  for (const auto& r : c.rows) {
    out += "\n" + r.id + ":";
    for (const auto& b : r.bubbles) out += " [" + b + "]";
    out += r.text;
    if (!r.exchanges.empty()) out += " (" + std::to_string(r.exchanges.size()) + " exchanges)";
  }
  for (const auto& l : c.live) out += "\nlive " + l.id + " " + l.status;
  return out;
}

bool view_shows(const QWidget* view, const QString& text) {
  for (const QTextEdit* e : view->findChildren<QTextEdit*>())
    if (e->isVisibleTo(view) && e->toPlainText().contains(text)) return true;
  for (const QLabel* l : view->findChildren<QLabel*>())
    if (l->isVisibleTo(view) && l->text().contains(text)) return true;
  return false;
}

// The widget whose object name starts with `prefix`, if any.
QWidget* child_named_from(const QWidget* view, const QString& prefix) {
  for (QWidget* w : view->findChildren<QWidget*>())
    if (w->objectName().startsWith(prefix)) return w;
  return nullptr;
}

const BotConversationRow* bot_row_of(const BotConversationView* view, const std::string& bot) {
  if (!view->shown()) return nullptr;
  for (const auto& r : view->shown()->rows)
    if (r.kind == BotConversationRow::Kind::Bot && r.sender && r.sender->id == bot) return &r;
  return nullptr;
}

class GroupChat : public testing::AgentServeTest {
 protected:
  void SetUp() override {
    // The lead asks Bob privately through its peer tool (the service's
    // `bots.peer_message`), then hands over to Cy by mention; Cy passes on
    // the later question.
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(R"js({"side_text": "Scripted session", "turns": [
      {"match": "kick off the plan", "steps": [
        {"tool": "mcp__mirvane_tasks__ask_peer", "args": {"target": "Bob", "query": "check the build status"}},
        {"text": "Plan is ready and the build is checked. @Cy can you review it?"}]},
      {"match": "check the build status", "steps": [{"text": "The build is green."}]},
      {"match": "can you review it", "steps": [{"text": "Reviewed: looks good."}]},
      {"match": "anything to add", "steps": [{"text": "[PASS]"}]}]})js"));
  }
};

TEST_F(GroupChat, TheLeadAnswersAsksAPeerPrivatelyAndAMentionBringsInABotThatMayPass) {
  ASSERT_TRUE(attached_to_service());

  ServeApp app;
  ServeDesktop desktop(work);
  auto& shell = desktop.shell;
  auto& mirror = desktop.mirror;
  ASSERT_EQ(shell->windows().windows().size(), 1u);
  auto [window, workspace, input, view, composer] = bots_testing::bot_chat_window(desktop);
  ASSERT_TRUE(input && composer);

  // Both agents enabled, Claude Code the default, as the settings do.
  ASSERT_TRUE(desktop.use_agent("claude")) << serve->err();
  mirror->state.store.prefs.enabled_agents = {"claude", "codex"};

  const std::optional<std::string> ws = workspace->agent_panel().active_workspace();
  ASSERT_TRUE(ws.has_value());
  std::vector<std::string> ids;
  struct Made {
    std::string name, agent, avatar;
  };
  for (const Made& m : std::vector<Made>{{"Ada", "claude", "mascot:cat:red"},
                                         {"Bob", "codex", "mascot:panda:blue"},
                                         {"Cy", "claude", "mascot:fox:orange"}}) {
    const std::string& name = m.name;
    codec::Value profile = bots_testing::bot_profile(name, m.avatar, name + " of the release crew");
    profile.set("agent", codec::Value(m.agent));
    const std::optional<std::string> id = bots_testing::add_bot(shell->hub_requests(), std::move(profile), m.agent, ws);
    ASSERT_TRUE(id.has_value()) << name << serve->err();
    ids.push_back(*id);
  }
  const std::string ada = ids[0], bob = ids[1], cy = ids[2];

  // The group, as its dialog saves it: Ada first, so the lead.
  core::Group group = core::group_new("Crew", ids, std::nullopt);
  EXPECT_EQ(group.lead_bot.value_or(""), ada);
  const std::optional<uint64_t> chat = bots_testing::save_group(shell->hub_requests(), group, ws);
  ASSERT_TRUE(chat.has_value()) << serve->err();

  // The new group opens on its introduction, all three bots in it.
  workspace->agent_panel().set_sidebar_tab(SidebarSection::Bots);
  workspace->agent_panel().open_thread(*chat);
  ASSERT_TRUE(testing::ui_eventually([&] {
    view = bots_testing::bot_view(window);
    return view && view->isVisible() && view->shown() && view->shown()->thread == *chat &&
           view->findChild<QWidget*>("group-intro") != nullptr;
  })) << serve->err();
  EXPECT_TRUE(view->shown()->is_group);
  ASSERT_EQ(view->shown()->chat_bots.size(), 3u);
  EXPECT_EQ(view->shown()->chat_bots[0].name, "Ada");

  // A message without a mention: the lead takes it.
  ASSERT_TRUE(testing::OffscreenApp::focus(window, input));
  QTest::keyClicks(input, "Please kick off the plan");
  ASSERT_TRUE(testing::ui_eventually([&] { return composer->model().can_send(); })) << serve->err();
  EXPECT_EQ(composer->model().context().thread, *chat);
  QTest::keyClick(input, Qt::Key_Return);

  // While Ada waits for Bob, her live block shows the question she sent.
  ASSERT_TRUE(testing::ui_eventually([&] {
    return view->findChild<QWidget*>(QString::fromStdString("group-active-" + ada)) != nullptr &&
           child_named_from(view, QString::fromStdString("peer-card-live-" + ada)) != nullptr;
  }, std::chrono::seconds(180))) << dump(view) << serve->err();

  // Ada's reply: a row with her header, her bubble and the peer card that
  // holds Bob's answer; Cy, mentioned in it, answers after her.
  const BotConversationRow* ada_row = nullptr;
  const BotConversationRow* cy_row = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    ada_row = bot_row_of(view, ada);
    cy_row = bot_row_of(view, cy);
    return ada_row && cy_row && view->shown()->live.empty() && !ada_row->exchanges.empty() &&
           ada_row->exchanges.front().reply.has_value() && view_shows(view, "Reviewed: looks good.");
  }, std::chrono::seconds(240))) << dump(view) << serve->err();
  EXPECT_TRUE(ada_row->header);
  EXPECT_TRUE(cy_row->header);
  EXPECT_LT(ada_row->index, cy_row->index);
  EXPECT_EQ(ada_row->bubbles,
            std::vector<std::string>{"Plan is ready and the build is checked. @Cy can you review it?"});
  EXPECT_EQ(cy_row->bubbles, std::vector<std::string>{"Reviewed: looks good."});
  EXPECT_EQ(bot_row_of(view, bob), nullptr) << "Bob answered privately only";
  const core::PeerExchange& exchange = ada_row->exchanges.front();
  EXPECT_EQ(exchange.to_bot_id.value_or(""), bob);
  EXPECT_EQ(exchange.to_name, "Bob");
  EXPECT_EQ(exchange.query, "check the build status");
  EXPECT_EQ(exchange.reply.value_or(""), "The build is green.");
  // The card in the window, by its id, with the question and the answer.
  const QString card_id =
      QString::fromStdString("peer-card-msg-" + std::to_string(ada_row->index) + "-0-" + exchange.id);
  ASSERT_TRUE(testing::ui_eventually([&] { return view->findChild<QWidget*>(card_id) != nullptr; })) << dump(view);
  QWidget* card = view->findChild<QWidget*>(card_id);
  EXPECT_TRUE(view_shows(card, "Sent private message to Bob"));
  EXPECT_TRUE(view_shows(view, "The build is green."));
  EXPECT_EQ(view->findChild<QWidget*>(QString::fromStdString("group-active-" + ada)), nullptr);

  // Bob's answer is in his own chat with the user too.
  ASSERT_TRUE(exchange.target_chat_id.has_value());
  const core::Thread* bob_chat = mirror_thread(mirror->state, *exchange.target_chat_id);
  ASSERT_NE(bob_chat, nullptr);
  EXPECT_EQ(bob_chat->bot.value_or(""), bob);

  // Cy, asked by name, passes: the turn runs and ends, and adds no row.
  const size_t rows_before = view->shown()->rows.size();
  const size_t messages_before = view->shown()->message_count;
  ASSERT_TRUE(testing::OffscreenApp::focus(window, input));
  QTest::keyClicks(input, "@Cy anything to add?");
  ASSERT_TRUE(testing::ui_eventually([&] { return composer->model().can_send(); })) << serve->err();
  QTest::keyClick(input, Qt::Key_Return);
  // Cy's member thread of this chat holds the pass, and the turn is over.
  auto passed = [&] {
    if (!view->shown() || !view->shown()->busy_bots.empty()) return false;
    for (const core::Thread& t : mirror->state.store.threads) {
      if (t.member_of != *chat || t.bot != cy) continue;
      for (const core::ChatItem& item : t.items)
        if (const auto* a = item.get<core::AssistantItem>(); a && a->text.find("[PASS]") != std::string::npos)
          return true;
    }
    return false;
  };
  ASSERT_TRUE(testing::ui_eventually(passed, std::chrono::seconds(240))) << dump(view) << serve->err();
  ASSERT_TRUE(testing::ui_eventually([&] { return view->shown()->message_count == messages_before + 1; }))
      << dump(view);
  EXPECT_EQ(view->shown()->rows.size(), rows_before + 1) << dump(view);
  EXPECT_EQ(view->shown()->rows.back().kind, BotConversationRow::Kind::User);
  EXPECT_FALSE(view_shows(view, "[PASS]"));
  const std::vector<core::GroupMessage> messages = core::chat_messages(*mirror_thread(mirror->state, *chat)->group);
  for (const core::GroupMessage& m : messages) EXPECT_EQ(m.text.find("[PASS]"), std::string::npos);
}

}  // namespace
}  // namespace mirvane::desktop
