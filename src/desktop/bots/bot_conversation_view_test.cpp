#include "desktop/bots/bot_conversation_view.h"

#include "desktop/bots/latest_request.h"
#include "desktop/kit/virtual_list.h"
#include "offscreen_app.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTextEdit>

namespace mirvane::desktop {
namespace {

BotConversationRow user(std::size_t i, std::string text) {
  BotConversationRow r(BotConversationRow::Kind::User);
  r.id = "bot-user-message-" + std::to_string(i);
  r.index = i;
  r.text = std::move(text);
  return r;
}

BotConversationRow answer(std::size_t i, std::vector<std::string> bubbles) {
  BotConversationRow r(BotConversationRow::Kind::Bot);
  r.id = "group-message-" + std::to_string(i);
  r.index = i;
  r.bubbles = std::move(bubbles);
  return r;
}

BotConversation conversation(uint64_t thread, std::vector<BotConversationRow> rows) {
  BotConversation c;
  c.thread = thread;
  c.rows = std::move(rows);
  c.message_count = c.rows.size();
  return c;
}

TEST(BotConversationView, ShowsRowsByIdKeepsUnchangedRowsAndDrawsDataAsPlainText) {
  testing::OffscreenApp app;
  BotConversationView view(nullptr);
  view.resize(800, 600);
  view.show();
  view.show_conversation(conversation(1, {user(0, "<b>not bold</b>"), answer(1, {"**bold** reply"})}));
  QCoreApplication::processEvents();

  auto* text = view.findChild<QLabel*>("bot-user-text-0");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->textFormat(), Qt::PlainText);
  EXPECT_EQ(text->text(), "<b>not bold</b>");
  auto* bubble = view.findChild<QTextEdit*>("bot-bubble-64");
  ASSERT_NE(bubble, nullptr);
  EXPECT_EQ(bubble->toPlainText(), "bold reply");

  // A new message: the rows before it keep their widgets; a changed one is
  // made anew.
  QWidget* first = view.list()->row_widget(0);
  QWidget* second = view.list()->row_widget(1);
  ASSERT_TRUE(first && second);
  view.show_conversation(
      conversation(1, {user(0, "<b>not bold</b>"), answer(1, {"**bold** reply"}), user(2, "next")}));
  QCoreApplication::processEvents();
  EXPECT_EQ(view.list()->row_widget(0), first);
  EXPECT_EQ(view.list()->row_widget(1), second);
  view.show_conversation(conversation(1, {user(0, "<b>not bold</b>"), answer(1, {"edited"}), user(2, "next")}));
  QCoreApplication::processEvents();
  EXPECT_EQ(view.list()->row_widget(0), first);
  ASSERT_NE(view.findChild<QTextEdit*>("bot-bubble-64"), nullptr);
  EXPECT_EQ(view.findChild<QTextEdit*>("bot-bubble-64")->toPlainText(), "edited");

  // Another conversation lands at its end.
  std::vector<BotConversationRow> many;
  for (std::size_t i = 0; i < 200; ++i) many.push_back(user(i, "message " + std::to_string(i)));
  view.show_conversation(conversation(2, std::move(many)));
  QCoreApplication::processEvents();
  EXPECT_TRUE(view.list()->following());
  EXPECT_NE(view.findChild<QLabel*>("bot-user-text-199"), nullptr);
  EXPECT_EQ(view.findChild<QLabel*>("bot-user-text-0"), nullptr) << "rows far above are not made";
}

TEST(BotConversationView, LiveBlockShowsStatusAndReplySoFar) {
  testing::OffscreenApp app;
  BotConversationView view(nullptr);
  view.resize(800, 600);
  view.show();
  BotConversation c = conversation(3, {user(0, "run it")});
  LiveBlock live;
  live.bot.id = "bot_a";
  live.bot.name = "Ada";
  live.id = "group-active-bot_a";
  live.bubbles = {"Starting."};
  live.status = "Running tests";
  c.live.push_back(live);
  view.show_conversation(c);
  QCoreApplication::processEvents();
  ASSERT_NE(view.findChild<QWidget*>("group-active-bot_a"), nullptr);
  auto* status = view.findChild<QLabel*>("typing-bot_a");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->text(), "Running tests");
  EXPECT_NE(view.findChild<QWidget*>("working-avatar-bot_a"), nullptr);
  ASSERT_NE(view.findChild<QTextEdit*>("bot-live-bot_a-0"), nullptr);
}

TEST(LatestRequest, OnlyTheNewestTicketIsCurrent) {
  auto latest = std::make_unique<LatestRequest>();
  const auto a = latest->next();
  const auto b = latest->next();
  EXPECT_FALSE(LatestRequest::current(a));
  EXPECT_TRUE(LatestRequest::current(b));
  latest.reset();
  EXPECT_FALSE(LatestRequest::current(b));
}

}  // namespace
}  // namespace mirvane::desktop
