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

// A thread with more turns than the rail's height holds: the rail shows
// whole ticks, as many as fit, around the turn being read, and follows it
// as the view scrolls.
TEST(TurnRailTest, ALongThreadShowsTheTicksThatFitAroundTheCurrentTurn) {
  struct Case {
    size_t entries, fit, current, first;
  };
  for (const Case& c : std::vector<Case>{
           {10, 20, 5, 0}, {100, 20, 0, 0}, {100, 20, 9, 0}, {100, 20, 10, 0}, {100, 20, 11, 1},
           {100, 20, 50, 40}, {100, 20, 99, 80}, {100, 21, 99, 79}, {100, 1, 42, 42}}) {
    EXPECT_EQ(rail_first_shown(c.entries, c.fit, c.current), c.first)
        << c.entries << " " << c.fit << " " << c.current;
  }

  mirvane::testing::OffscreenApp app;
  ConversationView view;
  view.resize(900, 400);
  view.show();
  core::Thread thread;
  thread.id = 9;
  for (int k = 0; k < 300; ++k) {
    thread.items.push_back(user("question " + std::to_string(k)));
    thread.items.push_back(reply("answer " + std::to_string(k)));
    thread.items.push_back(turn_end());
  }
  view.show_thread(thread, ThreadActivity{});
  QApplication::processEvents();
  ASSERT_TRUE(view.rail()->isVisible());
  ASSERT_EQ(view.rail()->entries().size(), 300u);
  auto shown = [&] {
    std::vector<QPushButton*> out;
    for (auto* tick : view.rail()->findChildren<QPushButton*>()) {
      if (tick->isVisible()) out.push_back(tick);
    }
    std::sort(out.begin(), out.end(), [](QPushButton* a, QPushButton* b) { return a->y() < b->y(); });
    return out;
  };
  auto check = [&](const char* where) {
    const std::vector<QPushButton*> ticks = shown();
    ASSERT_EQ(ticks.size(), static_cast<size_t>(view.rail()->height() / 4)) << where;
    // Whole 4 px ticks, one under the other, inside the rail, in turn order.
    for (size_t i = 0; i < ticks.size(); ++i) {
      EXPECT_EQ(ticks[i]->height(), 4) << where;
      EXPECT_GE(ticks[i]->y(), 0) << where;
      EXPECT_LE(ticks[i]->geometry().bottom(), view.rail()->height()) << where;
      if (i > 0) {
        EXPECT_EQ(ticks[i]->y(), ticks[i - 1]->y() + 4) << where;
        EXPECT_EQ(ticks[i]->property("row").toULongLong(), ticks[i - 1]->property("row").toULongLong() + 1)
            << where;
      }
    }
    const size_t current = view.rail()->current();
    const QString name = QStringLiteral("turn-rail-%1").arg(view.rail()->entries()[current].row);
    auto* tick = view.rail()->findChild<QPushButton*>(name);
    ASSERT_NE(tick, nullptr) << where;
    EXPECT_TRUE(tick->isVisible()) << where;
    EXPECT_TRUE(tick->property("current").toBool()) << where;
  };
  check("at the end");
  // A click on a shown tick scrolls there, and the ticks follow.
  QPushButton* mid = shown()[shown().size() / 2];
  const size_t row = mid->property("row").toULongLong();
  mid->click();
  QApplication::processEvents();
  EXPECT_EQ(view.list()->first_visible_row(), row);
  check("after the click");
  view.list()->scroll_to_row(0);
  QApplication::processEvents();
  check("at the top");
  EXPECT_EQ(shown().front()->property("row").toULongLong(), 0u);
}

}  // namespace
}  // namespace mirvane::desktop
