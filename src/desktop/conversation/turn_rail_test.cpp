#include "desktop/conversation/turn_rail.h"

#include "desktop/conversation/conversation_testing.h"
#include "desktop/conversation/conversation_view.h"
#include "offscreen_app.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using namespace testing;

TEST(TurnRailTest, EntriesLabelTheTurnsAndPreviewTheirAnswers) {
  core::UserMessage picture;
  picture.text = "  \n ";
  picture.images = {"/tmp/a.png"};
  const std::vector<core::ChatItem> items = {
      reply("before any message"),                      // 0: a turn without a message
      user("fix\n  the   tests"), reply("first"), tool("ls"), reply("<remember>x</remember>Done.\n\nMore"),
      turn_end(),                                       // 5
      core::ChatItem(picture), turn_end(),              // 6, 7
      user(std::string(81, 'a')), turn_end(),           // 8, 9
      user("   "), turn_end(),                          // 10, 11
  };
  const std::vector<TurnRailEntry> entries = turn_rail_entries(items, transcript_turns(items));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].label, "fix the tests");
  EXPECT_EQ(entries[0].row, 1u);
  EXPECT_EQ(entries[0].answer, "Done.");
  EXPECT_EQ(entries[1].label, "\U0001F5BC");
  EXPECT_EQ(entries[1].answer, std::nullopt);
  EXPECT_EQ(entries[2].label, std::string(80, 'a') + "…");
  EXPECT_EQ(entries[3].label, "");

  // A folded reply answers when no reply is shown; the newest wins.
  TranscriptTurn folded;
  folded.user_message = 1;
  folded.work_items = {2, 4};
  EXPECT_EQ(turn_rail_entry(items, 1, folded)->answer, "Done.");

  EXPECT_EQ(rail_current_entry(entries, 0), 0u);
  EXPECT_EQ(rail_current_entry(entries, 1), 0u);
  EXPECT_EQ(rail_current_entry(entries, 2), 1u);
  EXPECT_EQ(rail_current_entry(entries, 3), 2u);
  EXPECT_EQ(rail_current_entry(entries, 99), 3u);
  EXPECT_DOUBLE_EQ(rail_tick_height(10), 12.0);
  EXPECT_DOUBLE_EQ(rail_tick_height(40), 9.0);
  EXPECT_DOUBLE_EQ(rail_tick_height(100), 4.0);
}

TEST(TurnRailTest, TheLastReplyWithAPreviewWins) {
  const std::vector<core::ChatItem> items = {reply("First answer"), thinking("x"), reply("  \n ")};
  EXPECT_EQ(last_reply_preview(items, {0, 1, 2}), std::optional<std::string>("First answer"));
  EXPECT_EQ(last_reply_preview(items, {}), std::nullopt);
  EXPECT_EQ(last_reply_preview(items, {1, 2, 7}), std::nullopt);
}

TEST(TurnRailTest, AWideViewShowsTheRailAndAClickScrollsToTheTurn) {
  mirvane::testing::OffscreenApp app;
  ConversationView view;
  view.resize(900, 400);
  view.show();
  core::Thread thread;
  thread.id = 9;
  for (int k = 0; k < 30; ++k) {
    thread.items.push_back(user("question " + std::to_string(k)));
    thread.items.push_back(reply("answer " + std::to_string(k) + "\n\nline\n\nline\n\nline"));
    thread.items.push_back(turn_end());
  }
  view.show_thread(thread, ThreadActivity{});
  QApplication::processEvents();
  ASSERT_TRUE(view.rail()->isVisible());
  ASSERT_EQ(view.rail()->entries().size(), 30u);
  // At the end: the turn at the top of the view is the current one.
  EXPECT_GT(view.list()->first_visible_row(), 20u);
  EXPECT_EQ(view.rail()->current(), view.list()->first_visible_row());
  auto* tick = view.rail()->findChild<QPushButton*>("turn-rail-3");
  ASSERT_NE(tick, nullptr);
  tick->click();
  QApplication::processEvents();
  EXPECT_FALSE(view.list()->following());
  EXPECT_EQ(view.list()->first_visible_row(), 3u);
  EXPECT_EQ(view.rail()->current(), 3u);
  EXPECT_FALSE(view.latest_button()->isHidden());

  // Narrow: no rail.
  view.resize(700, 400);
  QApplication::processEvents();
  EXPECT_FALSE(view.rail()->isVisible());
}

// A streaming last turn changes its own tick only: the other ticks are the
// same widgets, and the entries of earlier turns are not derived again.
TEST(TurnRailTest, AStreamingTurnUpdatesItsOwnTickOnly) {
  mirvane::testing::OffscreenApp app;
  ConversationView view;
  view.resize(900, 400);
  view.show();
  core::Thread thread;
  thread.id = 9;
  for (int k = 0; k < 20; ++k) {
    thread.items.push_back(user("question " + std::to_string(k)));
    thread.items.push_back(reply("answer " + std::to_string(k)));
    thread.items.push_back(turn_end());
  }
  thread.items.push_back(user("last question"));
  thread.items.push_back(reply("partial"));
  view.show_thread(thread, ThreadActivity{true, false, std::nullopt});
  QApplication::processEvents();
  ASSERT_EQ(view.rail()->entries().size(), 21u);
  auto* first = view.rail()->findChild<QPushButton*>("turn-rail-0");
  auto* last = view.rail()->findChild<QPushButton*>("turn-rail-20");
  ASSERT_TRUE(first && last);
  const QString first_tip = first->toolTip();

  thread.items.back().get<core::AssistantItem>()->text = "partial and more";
  view.show_thread(thread, ThreadActivity{true, false, std::nullopt});
  EXPECT_EQ(view.rail()->findChild<QPushButton*>("turn-rail-0"), first);
  EXPECT_EQ(view.rail()->findChild<QPushButton*>("turn-rail-20"), last);
  EXPECT_EQ(first->toolTip(), first_tip);
  EXPECT_TRUE(last->toolTip().contains("partial and more")) << last->toolTip().toStdString();
  EXPECT_EQ(view.rail()->entries(), turn_rail_entries(thread.items, transcript_turns(thread.items)));

  // A new turn adds one tick; a thread with fewer turns drops the rest.
  thread.items.push_back(turn_end());
  thread.items.push_back(user("next"));
  view.show_thread(thread, ThreadActivity{});
  QApplication::processEvents();
  EXPECT_EQ(view.rail()->entries().size(), 22u);
  EXPECT_EQ(view.rail()->findChild<QPushButton*>("turn-rail-0"), first);
  EXPECT_NE(view.rail()->findChild<QPushButton*>("turn-rail-21"), nullptr);
  thread.items.resize(9);
  view.show_thread(thread, ThreadActivity{});
  QApplication::processEvents();
  EXPECT_EQ(view.rail()->entries().size(), 3u);
  EXPECT_EQ(view.rail()->findChildren<QPushButton*>().size(), 3);
  // A kept tick still names its own turn.
  std::optional<size_t> chosen;
  QObject::connect(view.rail(), &TurnRail::row_chosen, [&](size_t row) { chosen = row; });
  auto* tick = view.rail()->findChild<QPushButton*>("turn-rail-2");
  ASSERT_NE(tick, nullptr);
  tick->click();
  EXPECT_EQ(chosen, std::optional<size_t>(2));
}

}  // namespace
}  // namespace mirvane::desktop
