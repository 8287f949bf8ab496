#include "desktop/conversation/turn_rail.h"

#include "desktop/conversation/conversation_testing.h"
#include "desktop/conversation/conversation_view.h"
#include "offscreen_app.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using namespace testing;

// The tick drawn for the turn at `row`, if the rail draws one.
std::optional<TurnRail::Tick> tick_of(const TurnRail& rail, size_t row) {
  for (const TurnRail::Tick& k : rail.ticks())
    if (rail.entries()[k.entry].row == row) return k;
  return std::nullopt;
}

// A mouse click where the tick of `row` is drawn; false when none is.
bool click_tick(TurnRail& rail, size_t row) {
  const std::optional<TurnRail::Tick> tick = tick_of(rail, row);
  if (!tick) return false;
  QTest::mouseClick(&rail, Qt::LeftButton, Qt::NoModifier, tick->rect.center());
  return true;
}

// Thread 9 with `turns` finished turns: "question k", then "answer k" and
// `more` after it.
core::Thread finished_turns(int turns, const std::string& more = "") {
  core::Thread thread;
  thread.id = 9;
  for (int k = 0; k < turns; ++k) {
    thread.items.push_back(user("question " + std::to_string(k)));
    thread.items.push_back(reply("answer " + std::to_string(k) + more));
    thread.items.push_back(turn_end());
  }
  return thread;
}

// Counts the paints a widget gets.
struct PaintCount : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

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
  core::Thread thread = finished_turns(30, "\n\nline\n\nline\n\nline");
  view.show_thread(thread, ThreadActivity{});
  QApplication::processEvents();
  ASSERT_TRUE(view.rail()->isVisible());
  ASSERT_EQ(view.rail()->entries().size(), 30u);
  // At the end: the turn at the top of the view is the current one.
  EXPECT_GT(view.list()->first_visible_row(), 20u);
  EXPECT_EQ(view.rail()->current(), view.list()->first_visible_row());
  ASSERT_TRUE(click_tick(*view.rail(), 3));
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

// A streaming last turn changes its own entry only: the ticks stay where
// they are and are not painted again, the entries of earlier turns are not
// derived again, and the hover text of the last tick reads the new answer.
TEST(TurnRailTest, AStreamingTurnUpdatesItsOwnTickOnly) {
  mirvane::testing::OffscreenApp app;
  ConversationView view;
  view.resize(900, 400);
  view.show();
  core::Thread thread = finished_turns(20);
  thread.items.push_back(user("last question"));
  thread.items.push_back(reply("partial"));
  view.show_thread(thread, ThreadActivity{true, false, std::nullopt});
  QApplication::processEvents();
  TurnRail& rail = *view.rail();
  ASSERT_EQ(rail.entries().size(), 21u);
  const std::vector<TurnRail::Tick> ticks = rail.ticks();
  ASSERT_TRUE(tick_of(rail, 0) && tick_of(rail, 20));
  const QString first_tip = rail.tip_of(0);
  PaintCount count;
  rail.installEventFilter(&count);

  thread.items.back().get<core::AssistantItem>()->text = "partial and more";
  view.show_thread(thread, ThreadActivity{true, false, std::nullopt});
  QApplication::processEvents();
  EXPECT_EQ(rail.ticks(), ticks);
  EXPECT_EQ(count.paints, 0);
  EXPECT_EQ(rail.tip_of(0), first_tip);
  EXPECT_TRUE(rail.tip_of(20).contains("partial and more")) << rail.tip_of(20).toStdString();
  EXPECT_EQ(rail.entries(), turn_rail_entries(thread.items, transcript_turns(thread.items)));

  // A new turn adds one tick; a thread with fewer turns drops the rest.
  thread.items.push_back(turn_end());
  thread.items.push_back(user("next"));
  view.show_thread(thread, ThreadActivity{});
  QApplication::processEvents();
  EXPECT_EQ(rail.entries().size(), 22u);
  EXPECT_TRUE(tick_of(rail, 21));
  EXPECT_GT(count.paints, 0);
  thread.items.resize(9);
  view.show_thread(thread, ThreadActivity{});
  QApplication::processEvents();
  EXPECT_EQ(rail.entries().size(), 3u);
  EXPECT_EQ(rail.ticks().size(), 3u);
  // A kept tick still names its own turn; a press that ends off the tick,
  // or a click between ticks, chooses nothing.
  std::optional<size_t> chosen;
  QObject::connect(&rail, &TurnRail::row_chosen, [&](size_t row) { chosen = row; });
  const QRect second = tick_of(rail, 1)->rect;
  QTest::mousePress(&rail, Qt::LeftButton, Qt::NoModifier, second.center());
  QTest::mouseRelease(&rail, Qt::LeftButton, Qt::NoModifier, QPoint(second.center().x(), rail.height() - 1));
  QTest::mouseClick(&rail, Qt::LeftButton, Qt::NoModifier, QPoint(second.center().x(), 1));
  QTest::mouseClick(&rail, Qt::RightButton, Qt::NoModifier, second.center());
  EXPECT_FALSE(chosen);
  ASSERT_TRUE(click_tick(rail, 2));
  EXPECT_EQ(chosen, std::optional<size_t>(2));
}

// The painted ticks show the turn being read in the text colour and the
// others in the mid colour, also after the mark moved to another tick and
// after the colours changed: the picture the rail keeps between paints
// follows both.
TEST(TurnRailTest, ThePaintedTicksFollowTheMarkAndTheColours) {
  mirvane::testing::OffscreenApp app;
  ConversationView view;
  view.resize(900, 400);
  view.show();
  view.show_thread(finished_turns(20), ThreadActivity{});
  QApplication::processEvents();
  TurnRail& rail = *view.rail();
  ASSERT_TRUE(rail.isVisible());
  const auto colour_of = [&](const QImage& shot, size_t row) {
    const std::optional<TurnRail::Tick> tick = tick_of(rail, row);
    return tick ? shot.pixelColor(tick->rect.center()).rgba() : QRgb(0);
  };
  const auto marked_row = [&] { return rail.entries()[rail.current()].row; };
  const QRgb text = view.palette().color(QPalette::Text).rgba();
  const QRgb mid = view.palette().color(QPalette::Mid).rgba();
  ASSERT_NE(text, mid);
  const size_t first_mark = marked_row();
  const size_t other = first_mark == 3 ? 4 : 3;
  QImage shot = rail.grab().toImage();
  EXPECT_EQ(colour_of(shot, first_mark), text);
  EXPECT_EQ(colour_of(shot, other), mid);

  ASSERT_TRUE(click_tick(rail, other));
  QApplication::processEvents();
  ASSERT_EQ(marked_row(), other);
  shot = rail.grab().toImage();
  EXPECT_EQ(colour_of(shot, other), text);
  EXPECT_EQ(colour_of(shot, first_mark), mid);

  QPalette palette = view.palette();
  palette.setColor(QPalette::Text, QColor(200, 40, 40));
  palette.setColor(QPalette::Mid, QColor(40, 160, 40));
  rail.set_colours(palette);
  shot = rail.grab().toImage();
  EXPECT_EQ(colour_of(shot, other), qRgb(200, 40, 40));
  EXPECT_EQ(colour_of(shot, first_mark), qRgb(40, 160, 40));
}

// Each tick drawn is an accessible button, named by its turn's message,
// whose press action scrolls to the turn.
TEST(TurnRailTest, TheTicksAreAccessibleButtons) {
  mirvane::testing::OffscreenApp app;
  ConversationView view;
  view.resize(900, 400);
  view.show();
  core::Thread thread = finished_turns(5, "\n\nline\n\nline\n\nline\n\nline");
  view.show_thread(thread, ThreadActivity{});
  QApplication::processEvents();
  TurnRail& rail = *view.rail();
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&rail);
  ASSERT_NE(face, nullptr);
  ASSERT_EQ(face->childCount(), 5);
  for (int i = 0; i < 5; ++i) {
    QAccessibleInterface* tick = face->child(i);
    ASSERT_NE(tick, nullptr);
    EXPECT_EQ(tick->role(), QAccessible::Button);
    EXPECT_EQ(tick->text(QAccessible::Name), QString("question %1").arg(i));
    EXPECT_TRUE(tick->text(QAccessible::Description).startsWith(QString("answer %1").arg(i)));
    EXPECT_EQ(tick->rect(), QRect(rail.mapToGlobal(rail.ticks()[static_cast<size_t>(i)].rect.topLeft()),
                                  rail.ticks()[static_cast<size_t>(i)].rect.size()));
    EXPECT_EQ(face->indexOfChild(tick), i);
    EXPECT_EQ(face->childAt(tick->rect().center().x(), tick->rect().center().y()), tick);
  }
  QAccessibleInterface* second = face->child(1);
  ASSERT_NE(second->actionInterface(), nullptr);
  second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QApplication::processEvents();
  EXPECT_EQ(view.list()->first_visible_row(), 1u);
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
  core::Thread thread = finished_turns(300);
  view.show_thread(thread, ThreadActivity{});
  QApplication::processEvents();
  ASSERT_TRUE(view.rail()->isVisible());
  ASSERT_EQ(view.rail()->entries().size(), 300u);
  const TurnRail& rail = *view.rail();
  auto check = [&](const char* where) {
    const std::vector<TurnRail::Tick>& ticks = rail.ticks();
    ASSERT_EQ(ticks.size(), static_cast<size_t>(rail.height() / 4)) << where;
    // Whole 4 px ticks, one under the other, inside the rail, in turn order.
    for (size_t i = 0; i < ticks.size(); ++i) {
      EXPECT_EQ(ticks[i].rect.height(), 4) << where;
      EXPECT_GE(ticks[i].rect.top(), 0) << where;
      EXPECT_LE(ticks[i].rect.bottom(), rail.height()) << where;
      if (i > 0) {
        EXPECT_EQ(ticks[i].rect.top(), ticks[i - 1].rect.top() + 4) << where;
        EXPECT_EQ(rail.entries()[ticks[i].entry].row, rail.entries()[ticks[i - 1].entry].row + 1) << where;
      }
    }
    // The current turn's tick is among them.
    EXPECT_TRUE(tick_of(rail, rail.entries()[rail.current()].row)) << where;
  };
  check("at the end");
  // A click on a shown tick scrolls there, and the ticks follow.
  const size_t row = rail.entries()[rail.ticks()[rail.ticks().size() / 2].entry].row;
  ASSERT_TRUE(click_tick(*view.rail(), row));
  QApplication::processEvents();
  EXPECT_EQ(view.list()->first_visible_row(), row);
  EXPECT_EQ(rail.entries()[rail.current()].row, row);
  check("after the click");
  view.list()->scroll_to_row(0);
  QApplication::processEvents();
  check("at the top");
  EXPECT_EQ(rail.entries()[rail.ticks().front().entry].row, 0u);
}

}  // namespace
}  // namespace mirvane::desktop
