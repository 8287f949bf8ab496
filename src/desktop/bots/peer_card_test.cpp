/*
 * Tests the private message cards at two levels. The look functions are checked first as plain
 * data: the ids, the header, and the answer's state and line as chosen from reply and error. Then
 * the conversation built by `with_exchanges` is shown in a real view, where widgets are found by
 * object name and clicked, and the outcome is read from a signal, the clipboard and the child
 * widgets. Pending events are processed between a change of the view and the next search for
 * widgets.
 */
#include "desktop/bots/peer_card.h"

#include "desktop/bots/bot_conversation_view.h"
#include "desktop/bots/bot_view_testing.h"
#include "desktop/kit/virtual_list.h"
#include "eventually.h"
#include "offscreen_app.h"
#include "shots.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

namespace mirvane::desktop {
namespace {

// The two optionals select the answer's state: neither gives Waiting, a reply alone Replied, an
// error Failed. The query holds HTML tags so that a label reading it as rich text would show
// something other than what was sent.
core::PeerExchange exchange(std::string id, std::optional<std::string> reply, std::optional<std::string> error) {
  core::PeerExchange e;
  e.id = std::move(id);
  e.from_name = "Ada";
  e.to_name = "Bea";
  e.query = "check <b>this</b>";
  e.reply = std::move(reply);
  e.error = std::move(error);
  return e;
}

TEST(PeerCard, OutgoingIdsAndAnswerStates) {
  const PeerCardLook replied = outgoing_peer_card(exchange("x7", "done <bubble/> <remember>k</remember>", std::nullopt),
                                                  "msg-3", 1);
  // The five ids share one tail made of row key, place in the list and exchange id, here "msg-3",
  // 1 and "x7". The toggle key is the exchange id alone, so cards in different rows can share one
  // collapsed state.
  EXPECT_EQ(replied.card_id, "peer-card-msg-3-1-x7");
  EXPECT_EQ(replied.toggle_id, "peer-toggle-msg-3-1-x7");
  EXPECT_EQ(replied.jump_id, "peer-jump-msg-3-1-x7");
  EXPECT_EQ(replied.query_id, "peer-query-msg-3-1-x7");
  EXPECT_EQ(replied.reply_id, "peer-reply-msg-3-1-x7");
  EXPECT_EQ(replied.toggle_key, "x7");
  EXPECT_EQ(replied.header, "Sent private message to Bea");
  EXPECT_EQ(replied.answer, PeerCardLook::Answer::Replied);
  EXPECT_EQ(replied.answer_line, "\u21b3 Bea replied");
  EXPECT_EQ(replied.reply, "done <bubble/> <remember>k</remember>") << "an outgoing reply is shown as it came";
  EXPECT_EQ(replied.avatar, "\xF0\x9F\xA4\x96") << "no avatar: the robot face";
  EXPECT_EQ(replied.avatar_seed, "Bea");
  EXPECT_FALSE(replied.jump_thread);

  // With both values set the error's text goes into the answer line and the reply is dropped from
  // the look, so "late" must not appear.
  const PeerCardLook both = outgoing_peer_card(exchange("e1", "late", "timed out"), "live-b7", 0);
  EXPECT_EQ(both.answer, PeerCardLook::Answer::Failed) << "an error wins over a reply";
  EXPECT_EQ(both.answer_line, "\u21b3 Bea failed: timed out");
  EXPECT_TRUE(both.reply.empty());
  EXPECT_EQ(outgoing_peer_card(exchange("w", std::nullopt, std::nullopt), "msg-0", 0).answer_line,
            "\u21b3 Waiting for Bea\u2026");
}

TEST(PeerCard, IncomingCardNamesItsReplierAndState) {
  BotConversationRow row(BotConversationRow::Kind::Peer);
  // Index 4 and the thread passed below, 9, form the tail "9-4" of the card id and of the toggle
  // key. An incoming message has no exchange id to use for that.
  row.index = 4;
  row.text = "what now?";
  row.peer = core::PeerSender{"Cy", std::string("bot_cy"), std::string("")};
  row.replier = "Ada";
  // The sender's own chat becomes the jump target, 12, and not the thread 9 in which the card is
  // shown.
  row.sender_chat = 12;
  PeerCardLook look = incoming_peer_card(row, 9);
  EXPECT_EQ(look.card_id, "peer-in-card-9-4");
  EXPECT_EQ(look.toggle_key, "incoming-9-4");
  EXPECT_EQ(look.header, "Private message from Cy");
  EXPECT_EQ(look.line_label, "From");
  EXPECT_EQ(look.avatar, "\xF0\x9F\xA4\x96") << "an empty avatar: the robot face";
  EXPECT_EQ(look.avatar_seed, "bot_cy");
  EXPECT_EQ(look.jump_thread, 12u);
  EXPECT_EQ(look.answer_line, "\u21b3 Waiting for Ada\u2026");
  // The row is changed step by step and the look built anew each time, since a look is a plain
  // value that does not follow its row.
  row.reply = "all set";
  look = incoming_peer_card(row, 9);
  EXPECT_EQ(look.answer_line, "\u21b3 Ada replied");
  EXPECT_EQ(look.reply, "all set");
  // The same reply text now serves as the reason of the failure, so the flag decides how it is
  // read.
  row.reply_failed = true;
  look = incoming_peer_card(row, 9);
  EXPECT_EQ(look.answer_line, "\u21b3 Ada failed: all set");
}

// Exchange "b" appears twice on purpose: at place 1 of the stored row and at place 0 of the live
// block, which gives two cards with different ids and one toggle key. In the stored row "a" waits,
// "b" has a reply and "c" failed.
BotConversation with_exchanges() {
  BotConversation c;
  c.thread = 5;
  BotConversationRow r(BotConversationRow::Kind::Bot);
  r.id = "group-message-3";
  r.index = 3;
  r.bubbles = {"first", "second"};
  r.copy_text = "first\n\nsecond";
  r.time_label = "10:04";
  r.exchanges = {exchange("a", std::nullopt, std::nullopt), exchange("b", "ok", std::nullopt),
                 exchange("c", std::nullopt, "no")};
  // Of the exchanges here this one alone knows the recipient's chat, so its line can open thread
  // 77 while the line of "a" opens nothing.
  r.exchanges[1].target_chat_id = 77;
  c.rows.push_back(r);
  LiveBlock live;
  live.bot.id = "b7";
  live.id = "group-active-b7";
  live.exchanges = {exchange("b", "ok", std::nullopt)};
  c.live.push_back(live);
  return c;
}

// Cards start expanded; a header click collapses every card of that
// exchange, in the stored reply and in the live block, and the state lasts
// through re-renders. The "To" line opens the recipient's chat.
TEST(PeerCard, CardsCollapseByExchangeAndJumpToTheRecipientsChat) {
  testing::OffscreenApp app;
  ShownBotConversation shown(QSize(900, 700));
  BotConversationView& view = shown.view;
  std::vector<quint64> opened;
  QObject::connect(&view, &BotConversationView::open_thread, [&](quint64 t) { opened.push_back(t); });
  view.show_conversation(with_exchanges());
  QCoreApplication::processEvents();
  for (const char* id : {"peer-card-msg-3-0-a", "peer-card-msg-3-1-b", "peer-card-msg-3-2-c", "peer-card-live-b7-0-b"})
    ASSERT_NE(view.findChild<QWidget*>(id), nullptr) << id;
  EXPECT_EQ(view.findChild<QLabel*>("peer-reply-msg-3-1-b")->text(), "ok");
  // Plain text format keeps the tags of the query visible as characters instead of turning them
  // into bold type.
  EXPECT_EQ(view.findChild<QLabel*>("peer-query-msg-3-1-b")->textFormat(), Qt::PlainText);

  // Both lines are clicked before the check: the one of "b" adds 77, the one of "a" must add
  // nothing, so the list ends with a single entry.
  QTest::mouseClick(view.findChild<QWidget*>("peer-jump-msg-3-1-b"), Qt::LeftButton);
  QTest::mouseClick(view.findChild<QWidget*>("peer-jump-msg-3-0-a"), Qt::LeftButton);
  EXPECT_EQ(opened, std::vector<quint64>{77}) << "only a line with the recipient's chat opens it";

  QTest::mouseClick(view.findChild<QWidget*>("peer-toggle-msg-3-1-b"), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_TRUE(view.card_collapsed("b"));
  // A collapsed card has no query widget at all, so the lookup by name gives null. The cards of
  // "a" and "c" keep theirs, which shows that the key is per exchange and not per row.
  EXPECT_EQ(view.findChild<QWidget*>("peer-query-msg-3-1-b"), nullptr);
  EXPECT_EQ(view.findChild<QWidget*>("peer-query-live-b7-0-b"), nullptr) << "the same exchange in the live block";
  EXPECT_NE(view.findChild<QWidget*>("peer-query-msg-3-0-a"), nullptr);
  EXPECT_NE(view.findChild<QWidget*>("peer-query-msg-3-2-c"), nullptr);
  // A freshly built conversation is passed in. It carries no collapsed state, so the state that
  // survives must be the view's own.
  view.show_conversation(with_exchanges());
  QCoreApplication::processEvents();
  EXPECT_EQ(view.findChild<QWidget*>("peer-query-msg-3-1-b"), nullptr) << "collapsed after a re-render";
  view.toggle_card("b");
  QCoreApplication::processEvents();
  EXPECT_NE(view.findChild<QWidget*>("peer-query-msg-3-1-b"), nullptr);
}

// Each bubble has its copy button and its menu; one copied mark for the
// view, moved by every copy.
TEST(PeerCard, BubbleCopyActionsShareOneMark) {
  testing::OffscreenApp app;
  ShownBotConversation shown(QSize(900, 700));
  BotConversationView& view = shown.view;
  view.show_conversation(with_exchanges());
  QCoreApplication::processEvents();
  // The numbers in the names match the row's index 3 times 64 plus the bubble's place: 192 for
  // "first" and 193 for "second".
  ASSERT_NE(view.findChild<QWidget*>("bot-bubble-row-192"), nullptr);
  ASSERT_NE(view.findChild<QWidget*>("bot-b-3-1"), nullptr);
  QTest::mouseClick(view.findChild<QToolButton*>("copy-bot-bubble-193"), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::clipboard()->text(), "second");
  // The mark pairs the conversation's thread, 5, with a number that matches the bubble's 193 plus
  // 100000.
  EXPECT_EQ(view.copied(), std::make_pair(uint64_t{5}, uint64_t{100193}));
  EXPECT_TRUE(view.findChild<QToolButton*>("copy-bot-bubble-193")->property("copied").toBool());
  EXPECT_FALSE(view.findChild<QToolButton*>("copy-bot-bubble-192")->property("copied").toBool());

  auto* menu = view.findChild<QMenu*>("more-bot-bubble-menu-192");
  ASSERT_NE(menu, nullptr);
  std::vector<std::string> items;
  // Separators are written as "-", so one comparison covers the entries, their order and the
  // grouping.
  for (QAction* a : menu->actions()) items.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"Copy", "Copy full reply", "-", "10:04"}));
  // Copying the full reply from the first bubble's menu takes the row's `copy_text` and moves the
  // mark from 193 to 192; the second button must lose its copied state.
  menu->findChild<QAction*>("bot-bubble-copy-full")->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::clipboard()->text(), "first\n\nsecond");
  EXPECT_EQ(view.copied(), std::make_pair(uint64_t{5}, uint64_t{100192}));
  EXPECT_TRUE(view.findChild<QToolButton*>("copy-bot-bubble-192")->property("copied").toBool());
  EXPECT_FALSE(view.findChild<QToolButton*>("copy-bot-bubble-193")->property("copied").toBool());
}

// The "more" menu of a reply's bubble, open beside its button.
TEST(PeerCard, TheBubbleMenuOpensBesideItsButton) {
  testing::OffscreenApp app;
  ShownBotConversation shown(QSize(900, 500));
  BotConversationView& view = shown.view;
  BotConversation c = with_exchanges();
  // Without exchanges and live block the conversation shows just the two bubbles of the reply.
  c.rows[0].exchanges.clear();
  c.rows[0].bubbles = {"The build passed on all three targets.", "I pushed the fix to the release branch."};
  c.rows[0].copy_text = c.rows[0].bubbles[0] + "\n\n" + c.rows[0].bubbles[1];
  c.rows[0].time_label = "10:04 · 12s";
  c.live.clear();
  view.show_conversation(c);
  QCoreApplication::processEvents();
  auto* more = view.findChild<QToolButton*>("more-bot-bubble-193");
  ASSERT_NE(more, nullptr);
  QMenu* menu = more->menu();
  ASSERT_NE(menu, nullptr);
  more->parentWidget()->show();
  // The menu is opened by hand at the button's lower left corner. popup() returns without waiting
  // for a choice, so the test can go on and wait until the menu is visible.
  menu->popup(more->mapToGlobal(QPoint(0, more->height())));
  ASSERT_TRUE(testing::ui_eventually([&] { return menu->isVisible(); }));
  std::vector<std::string> items;
  for (QAction* a : menu->actions()) items.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"Copy", "Copy full reply", "-", "10:04 · 12s"}));
  // The time is information and not an action, so its entry is disabled.
  EXPECT_FALSE(menu->findChild<QAction*>("bot-bubble-time")->isEnabled());
  testing::save_shot(menu, "bot-bubble-menu");
  menu->hide();
}

}  // namespace
}  // namespace mirvane::desktop
