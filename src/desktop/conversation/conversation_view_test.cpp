#include "desktop/conversation/conversation_view.h"

#include "desktop/conversation/conversation_testing.h"
#include "offscreen_app.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using namespace testing;

class ConversationViewTest : public ::testing::Test {
 protected:
  ConversationViewTest() {
    view.resize(800, 600);
    view.show();
    thread.id = 7;
    thread.items = {user("first"), reply("done"), turn_end(), user("second <b>x</b>"),
                    thinking("**Planning**"), tool("git diff", core::ToolStatus::Done),
                    tool("git status", core::ToolStatus::Running), approval(std::nullopt)};
  }
  mirvane::testing::OffscreenApp app;
  ConversationView view;
  core::Thread thread;
  ThreadActivity busy{true, false, std::string("No output for 5s")};
};

TEST_F(ConversationViewTest, ApprovalAnswersOnlyOnAClick) {
  QSignalSpy answers(&view, &ConversationView::answer);
  view.show_thread(thread, busy);
  auto* allow = view.findChild<QPushButton*>("approve-7");
  ASSERT_NE(allow, nullptr);
  EXPECT_EQ(allow->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(allow->autoDefault());
  ASSERT_NE(view.findChild<QPushButton*>("approve-session-7"), nullptr);
  EXPECT_EQ(answers.count(), 0);
  allow->click();
  ASSERT_EQ(answers.count(), 1);
  EXPECT_EQ(answers[0][0].toULongLong(), 7u);
  EXPECT_EQ(answers[0][1].toString(), "r1");
  EXPECT_EQ(answers[0][2].toString(), "allow");
}

TEST_F(ConversationViewTest, StreamingKeepsEarlierRowsAndShowsPlainTexts) {
  view.show_thread(thread, busy);
  // Two turns, the working line and the spacer.
  ASSERT_EQ(view.list()->row_count(), 4u);
  auto* working = view.findChild<QLabel*>("working");
  ASSERT_NE(working, nullptr);
  EXPECT_EQ(working->text(), "No output for 5s");
  auto* msg = view.findChild<QLabel*>("user-message-3");
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->textFormat(), Qt::PlainText);
  // The running tool group opens by itself and shows its steps.
  auto* group = view.findChild<QPushButton*>("tool-group-5");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->text(), "Ran 2 commands");
  ASSERT_NE(view.findChild<QLabel*>("tool-6"), nullptr);
  EXPECT_EQ(view.findChild<QLabel*>("tool-6")->text(), "Running git status");

  QWidget* first_row = view.list()->row_widget(0);
  const int first_height = view.list()->row_height(0);
  // The approval is answered and the reply streams in.
  thread.items[6].get<core::ToolItem>()->status = core::ToolStatus::Done;
  thread.items[7] = approval("allow");
  thread.items.push_back(reply("All **done**"));
  view.show_thread(thread, busy);
  EXPECT_EQ(view.list()->row_widget(0), first_row);
  EXPECT_EQ(view.list()->row_height(0), first_height);
  EXPECT_EQ(view.findChild<QPushButton*>("approve-7"), nullptr);
  EXPECT_EQ(view.findChild<QLabel*>("tool-6"), nullptr);  // the finished group closed
  ASSERT_NE(view.findChild<QWidget*>("msg-8"), nullptr);

  // The turn ends: no working line any more.
  thread.items.push_back(turn_end());
  view.show_thread(thread, ThreadActivity{});
  EXPECT_EQ(view.list()->row_count(), 3u);
  EXPECT_EQ(view.findChild<QLabel*>("working"), nullptr);
}

TEST_F(ConversationViewTest, ClickingAGroupHeaderKeepsTheChoice) {
  view.show_thread(thread, busy);
  auto* group = view.findChild<QPushButton*>("tool-group-5");
  ASSERT_NE(group, nullptr);
  group->click();
  QApplication::processEvents();
  EXPECT_EQ(view.findChild<QLabel*>("tool-6"), nullptr);
  view.show_thread(thread, busy);
  EXPECT_EQ(view.findChild<QLabel*>("tool-6"), nullptr);
}

}  // namespace
}  // namespace mirvane::desktop
