#include "desktop/conversation/conversation_view.h"

#include "desktop/conversation/conversation_testing.h"
#include "desktop/conversation/live_spinner.h"
#include "desktop/panel/agent_panel.h"
#include "core/links/connectors/pelluro_texts.h"
#include "desktop/panel/panel_tasks.h"
#include "desktop/kit/code_block.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/picture_push_button.h"
#include "desktop/kit/picture_testing.h"
#include "desktop/kit/picture_tool_button.h"
#include "desktop/kit/virtual_list.h"
#include "offscreen_app.h"
#include "temp_home.h"

#include <QGraphicsOpacityEffect>
#include <QBuffer>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QToolButton>
#include <QPushButton>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <tuple>
#include <vector>

#include "base/base64.h"
#include "base/codec/parse.h"

namespace mirvane::desktop {
namespace {

using namespace testing;

QString q_name(const std::filesystem::path& p) { return QString::fromStdString(p.filename().string()); }

// The accent a view in no themed window fills primary buttons with.
QColor palette_accent_of(const QWidget& view) {
  const BuiltTheme theme = build_theme("system", view.palette().color(QPalette::Window).lightness() < 128, Typography{});
  return theme_color(theme, ThemeSlot::Accent);
}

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
  // Reachable with Tab, but never a default button that Enter typed
  // elsewhere would press.
  EXPECT_TRUE(allow->focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(allow->autoDefault());
  EXPECT_FALSE(allow->isDefault());
  ASSERT_NE(view.findChild<QPushButton*>("approve-session-7"), nullptr);
  EXPECT_EQ(answers.count(), 0);
  allow->click();
  ASSERT_EQ(answers.count(), 1);
  EXPECT_EQ(answers[0][0].toULongLong(), 7u);
  EXPECT_EQ(answers[0][1].toString(), "r1");
  EXPECT_EQ(answers[0][2].toString(), "allow");
}

// Presses Tab on the focused widget until the widget named `name` has the
// focus; false when a whole round of the focus chain never reaches it.
bool tab_to(const QString& name) {
  for (int i = 0; i < 400; ++i) {
    QWidget* now = QApplication::focusWidget();
    if (now && now->objectName() == name) return true;
    if (!now) return false;
    QTest::keyClick(now, Qt::Key_Tab);
  }
  return false;
}

// The keyboard alone: the transcript pages with Page Up, Page Down, Home
// and End once a click put the focus in it (on a reply's text too); Tab
// reaches the approval's buttons, Enter and Space answer; an expander opens
// with Enter and keeps the focus; the copy button copies with Space; a
// tool's file opens with Enter.
TEST(ConversationKeysTest, PagesAndAnswersWithoutAMouse) {
  mirvane::testing::OffscreenApp app;
  ConversationView view;
  view.resize(800, 700);
  core::Thread thread;
  thread.id = 9;
  thread.project = std::filesystem::path("/w/p");
  std::string long_text;
  for (int line = 0; line < 12; ++line) long_text += "A line of the answer that fills the row.\n\n";
  for (int turn = 0; turn < 12; ++turn) {
    thread.items.push_back(user("question " + std::to_string(turn)));
    thread.items.push_back(reply(long_text));
    thread.items.push_back(turn_end());
  }
  const size_t files_tool = thread.items.size() + 1;
  thread.items.push_back(user("last"));
  core::ToolItem read;
  read.id = "t-read";
  read.title = "Read";
  read.detail = "src/main.cpp";
  read.path = std::filesystem::path("src/main.cpp");
  read.status = core::ToolStatus::Done;
  thread.items.push_back(core::ChatItem(std::move(read)));
  const size_t output_tool = thread.items.size();
  core::ToolItem run;
  run.id = "t-run";
  run.title = "Run make";
  run.output = "all built";
  run.status = core::ToolStatus::Done;
  thread.items.push_back(core::ChatItem(std::move(run)));
  const size_t ask = thread.items.size();
  thread.items.push_back(approval(std::nullopt));
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  view.show_thread(thread, ThreadActivity{true, false, std::nullopt});
  VirtualList* list = view.list();
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return list->following() && bar->maximum() > 0; }));

  // A click on a reply's text; the paging keys go to the list.
  QTextBrowser* text = nullptr;
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] {
    const QRect shown(list->viewport()->mapToGlobal(QPoint(0, 0)), list->viewport()->size());
    for (auto* t : view.findChildren<QTextBrowser*>()) {
      const QRect r(t->mapToGlobal(QPoint(0, 0)), t->size());
      if (t->isVisible() && (r & shown).height() > 20) text = t;
    }
    return text != nullptr;
  })) << view.findChildren<QTextBrowser*>().size();
  const QRect shown(list->viewport()->mapToGlobal(QPoint(0, 0)), list->viewport()->size());
  const QRect on_screen = QRect(text->mapToGlobal(QPoint(0, 0)), text->size()) & shown;
  QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::NoModifier,
                    text->viewport()->mapFromGlobal(on_screen.topLeft() + QPoint(4, 4)));
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  const int end = bar->value();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return bar->value() < end; }));
  EXPECT_FALSE(list->following());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
  EXPECT_TRUE(mirvane::testing::ui_eventually([&] { return bar->value() == 0; }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
  EXPECT_TRUE(mirvane::testing::ui_eventually([&] { return bar->value() > 0; }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
  EXPECT_TRUE(mirvane::testing::ui_eventually([&] { return list->following() && bar->value() == bar->maximum(); }));

  // The approval, answered from the keyboard.
  QSignalSpy answers(&view, &ConversationView::answer);
  ASSERT_TRUE(tab_to(QStringLiteral("approve-%1").arg(ask)));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_EQ(answers.count(), 1);
  EXPECT_EQ(answers[0][2].toString(), "allow");
  ASSERT_TRUE(tab_to(QStringLiteral("deny-%1").arg(ask)));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  ASSERT_EQ(answers.count(), 2);
  EXPECT_EQ(answers[1][2].toString(), "deny");

  // The tool's output opens with Enter; each header keeps the focus.
  const QString run_header = QStringLiteral("tool-%1").arg(output_tool);
  ASSERT_EQ(view.findChild<QWidget*>(QStringLiteral("tool-output-%1").arg(output_tool)), nullptr);
  // The folded steps open with Space on their header first.
  const QString group = QStringLiteral("tool-group-%1").arg(files_tool);
  ASSERT_TRUE(tab_to(group));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] {
    QWidget* header = view.findChild<QWidget*>(run_header);
    return header && header->isVisible() && QApplication::focusWidget() &&
           QApplication::focusWidget()->objectName() == group;
  }));
  ASSERT_TRUE(tab_to(run_header));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(mirvane::testing::ui_eventually(
      [&] { return view.findChild<QWidget*>(QStringLiteral("tool-output-%1").arg(output_tool)) != nullptr; }));
  ASSERT_TRUE(mirvane::testing::ui_eventually(
      [&] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == run_header; }));

  // The file a tool read opens with Enter.
  QSignalSpy files(&view, &ConversationView::open_file);
  ASSERT_TRUE(tab_to(QStringLiteral("tool-%1").arg(files_tool)));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_EQ(files.count(), 1);
  EXPECT_EQ(files[0][0].toString(), "/w/p/src/main.cpp");

  // An answer's copy button, with Space.
  thread.items.back() = approval("allow");
  thread.items.push_back(reply("The copied answer"));
  thread.items.push_back(turn_end());
  view.show_thread(thread, ThreadActivity{});
  const QString copy = QStringLiteral("copy-answer-%1").arg(thread.items.size() - 2);
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return view.findChild<QWidget*>(copy) != nullptr; }));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
  ASSERT_TRUE(tab_to(copy));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(mirvane::testing::ui_eventually(
      [&] { return QGuiApplication::clipboard()->text() == "The copied answer"; }));
}

// A hand-off between agents shows both agents' icons and labels, the one it
// went to in that agent's colour; one between models of the same agent is
// a model switch. The approval's "Allow" is the filled primary button.
TEST(ConversationLooksTest, HandoffsNameBothAgentsAndAllowIsPrimary) {
  mirvane::testing::OffscreenApp app;
  ConversationView view;
  view.resize(900, 600);
  view.show();
  core::Thread thread;
  thread.id = 3;
  thread.items = {user("q"), core::ChatItem(core::HandoffItem{"codex", "GPT-5", "claude", "Sonnet 4.5"}),
                  core::ChatItem(core::HandoffItem{"mystery", "Small", "mystery", "Large"}), approval(std::nullopt)};
  view.show_thread(thread, ThreadActivity{true, false, std::nullopt});
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return view.findChild<QWidget*>("handoff-2") != nullptr; }));
  auto label = [&](const char* name, int index) {
    return view.findChild<QLabel*>(QStringLiteral("%1-%2").arg(name).arg(index));
  };
  ASSERT_NE(label("handoff-kind", 1), nullptr);
  EXPECT_EQ(label("handoff-kind", 1)->text(), "Context handoff");
  EXPECT_EQ(label("handoff-kind", 2)->text(), "Model switch");
  EXPECT_EQ(label("handoff-from", 1)->text(), "GPT-5");
  EXPECT_EQ(label("handoff-to", 1)->text(), "Sonnet 4.5");
  EXPECT_EQ(label("handoff-from-icon", 1)->property("agent").toString(), "codex");
  EXPECT_EQ(label("handoff-to-icon", 1)->property("agent").toString(), "claude");
  EXPECT_FALSE(label("handoff-to-icon", 1)->pixmap().isNull());
  EXPECT_EQ(label("handoff-to", 1)->palette().color(QPalette::WindowText), QColor(0xd9, 0x77, 0x57));
  EXPECT_EQ(label("handoff-from", 1)->palette().color(QPalette::WindowText),
            view.palette().color(QPalette::PlaceholderText));
  // No brand colour: the label to it is muted too.
  EXPECT_EQ(label("handoff-to", 2)->palette().color(QPalette::WindowText),
            view.palette().color(QPalette::PlaceholderText));

  auto* allow = view.findChild<QPushButton*>("approve-3");
  auto* deny = view.findChild<QPushButton*>("deny-3");
  ASSERT_NE(allow, nullptr);
  ASSERT_NE(deny, nullptr);
  const QColor accent = palette_accent_of(view);
  const QImage a = allow->grab().toImage(), d = deny->grab().toImage();
  const QPoint inside(5, allow->height() / 2);
  EXPECT_EQ(a.pixelColor(inside.x() * a.width() / allow->width(), inside.y() * a.height() / allow->height()).rgb(),
            accent.rgb());
  EXPECT_NE(d.pixelColor(inside.x() * d.width() / deny->width(), inside.y() * d.height() / deny->height()).rgb(),
            accent.rgb());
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

TEST_F(ConversationViewTest, FinishedTurnFoldsItsWorkAndCopiesItsAnswer) {
  core::TurnEnd end;
  end.ms = 61000;
  end.at = 1700000000;
  end.usage = zorbel::TurnUsage{};
  end.usage->input = 1200;
  thread.items = {user("q"), thinking("hm"), tool("git status"),
                  reply("<remember>likes tea</remember>The **answer**"), core::ChatItem(end)};
  view.show_thread(thread, ThreadActivity{});
  auto* worked = view.findChild<QPushButton*>("worked-1");
  ASSERT_NE(worked, nullptr);
  EXPECT_EQ(worked->text(), "Worked for 1m 1s");
  EXPECT_EQ(view.findChild<QPushButton*>("thinking-1"), nullptr);
  ASSERT_NE(view.findChild<QWidget*>("msg-3"), nullptr);
  worked->click();
  QApplication::processEvents();
  EXPECT_NE(view.findChild<QPushButton*>("thinking-1"), nullptr);

  auto* usage = view.findChild<QToolButton*>("turn-usage-4");
  ASSERT_NE(usage, nullptr);
  EXPECT_EQ(usage->toolTip(), "Input  1.2k\nOutput  0");
  ASSERT_NE(view.findChild<QLabel*>("turn-time-4"), nullptr);
  auto* copy = view.findChild<QToolButton*>("copy-answer-3");
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->property("copied").toBool());
  copy->click();
  QApplication::processEvents();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "The **answer**");
  copy = view.findChild<QToolButton*>("copy-answer-3");
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->property("copied").toBool());
  // The work stays open.
  EXPECT_NE(view.findChild<QPushButton*>("thinking-1"), nullptr);
}

// The transcript's small texts (a turn's time here) select under a drag
// of the mouse, as the replies do.
TEST_F(ConversationViewTest, ATurnsTimeSelectsUnderTheMouse) {
  core::TurnEnd end;
  end.at = 1700000000;
  thread.items = {user("q"), reply("The answer"), core::ChatItem(end)};
  view.show_thread(thread, ThreadActivity{});
  QApplication::processEvents();
  auto* time = view.findChild<QLabel*>("turn-time-2");
  ASSERT_NE(time, nullptr);
  ASSERT_TRUE(time->isVisible());
  const QString text = time->text();
  ASSERT_FALSE(text.isEmpty());
  const int y = time->height() / 2;
  const int right = std::min(time->width() - 1, time->fontMetrics().horizontalAdvance(text) + 4);
  QTest::mousePress(time, Qt::LeftButton, Qt::NoModifier, QPoint(1, y));
  QTest::mouseMove(time, QPoint(right, y));
  QTest::mouseRelease(time, Qt::LeftButton, Qt::NoModifier, QPoint(right, y));
  QApplication::processEvents();
  EXPECT_EQ(time->selectedText(), text);
}

TEST_F(ConversationViewTest, FooterAndRepliesFollowTheShapedText) {
  // A reply of control tags only is no answer: no copy button and no
  // usage, so no footer; a turn without work gets no fold.
  thread.items = {user("q"), reply("<new-topic/>"), turn_end(std::nullopt)};
  view.show_thread(thread, ThreadActivity{});
  EXPECT_EQ(view.findChild<QToolButton*>("copy-answer-1"), nullptr);
  EXPECT_EQ(view.findChild<QWidget*>("msg-1"), nullptr);
  EXPECT_EQ(view.findChild<QPushButton*>("worked-2"), nullptr);

  // Only the shown final reply can be the answer; earlier replies are
  // folded work.
  thread.items = {user("q"), reply("first"), tool("ls"), reply("[MODE_UPDATE] x"), turn_end()};
  view.show_thread(thread, ThreadActivity{});
  EXPECT_NE(view.findChild<QPushButton*>("worked-1"), nullptr);
  EXPECT_EQ(view.findChild<QToolButton*>("copy-answer-1"), nullptr);
  EXPECT_EQ(view.findChild<QToolButton*>("copy-answer-3"), nullptr);
}

TEST_F(ConversationViewTest, WorkingLineSaysWhatTheAgentDoes) {
  thread.items = {user("q"), thinking("**Checking the tests**"), tool("cargo test", core::ToolStatus::Running)};
  view.show_thread(thread, ThreadActivity{true, false, std::nullopt});
  auto* working = view.findChild<QLabel*>("working");
  ASSERT_NE(working, nullptr);
  EXPECT_EQ(working->text(), "Running cargo test");
  const int status_row = static_cast<int>(view.list()->row_count()) - 2;
  QWidget* turn_row = view.list()->row_widget(0);

  thread.items[2].get<core::ToolItem>()->status = core::ToolStatus::Done;
  thread.items.push_back(thinking("**Reading the failures**"));
  view.show_thread(thread, ThreadActivity{true, false, std::nullopt});
  working = view.findChild<QLabel*>("working");
  ASSERT_NE(working, nullptr);
  EXPECT_EQ(working->text(), "Thought · Reading the failures");
  EXPECT_EQ(static_cast<int>(view.list()->row_count()) - 2, status_row);
  EXPECT_NE(turn_row, nullptr);

  // A note of the hub wins over the computed line.
  view.show_thread(thread, ThreadActivity{true, false, std::string("Retrying… overloaded")});
  EXPECT_EQ(view.findChild<QLabel*>("working")->text(), "Retrying… overloaded");
  // Stopping: no working line.
  view.show_thread(thread, ThreadActivity{true, true, std::nullopt});
  EXPECT_EQ(view.findChild<QLabel*>("working"), nullptr);
}

// The texts of the replies the view draws, one after the other.
QString conversation_text(const ConversationView& view) {
  QString out;
  for (const QTextEdit* e : view.findChildren<QTextEdit*>()) out += e->toPlainText() + '\n';
  return out;
}

// Text streaming into the running reply is drawn once per frame: a burst of
// deltas leaves the row as it is until the frame comes, which then shows
// all of it in the reply's own text view, the row kept and measured again.
// A reply that grows a code block has its row made again; any other change
// of the turn shows at once.
TEST_F(ConversationViewTest, StreamedTextIsDrawnWithTheNextFrame) {
  const ThreadActivity busy{true, false, std::nullopt};
  thread.items = {user("q"), reply("The first words")};
  view.show_thread(thread, busy);
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return conversation_text(view).contains("The first words"); }));
  QWidget* row = view.list()->row_widget(0);
  ASSERT_NE(row, nullptr);
  auto* text_view = view.findChild<QTextBrowser*>("msg-1");
  ASSERT_NE(text_view, nullptr);
  const int height = view.list()->row_height(0);
  std::string text = "The first words";
  for (int i = 0; i < 40; ++i) {
    text += "\n\nand paragraph " + std::to_string(i);
    thread.items.back().get<core::AssistantItem>()->text = text;
    view.show_thread(thread, busy);
  }
  EXPECT_EQ(view.list()->row_widget(0), row) << "no row made again within the burst";
  EXPECT_FALSE(text_view->toPlainText().contains("paragraph 39")) << "drawn before the frame";
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return text_view->toPlainText().contains("paragraph 39"); }));
  EXPECT_EQ(view.list()->row_widget(0), row);
  EXPECT_EQ(view.findChild<QTextBrowser*>("msg-1"), text_view);
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return view.list()->row_measured(0); }));
  EXPECT_GT(view.list()->row_height(0), height + 40 * 10) << "the row grew with its text";
  EXPECT_GE(row->height(), view.list()->row_height(0));

  // A code block: the reply is drawn anew with its block.
  text += "\n\n```\nint x = 1;\n```\n";
  thread.items.back().get<core::AssistantItem>()->text = text;
  view.show_thread(thread, busy);
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return view.findChild<CodeBlockWidget*>() != nullptr; }));

  // A tool call is no streamed text: its row is made at once.
  thread.items.push_back(tool("cargo test", core::ToolStatus::Running));
  view.show_thread(thread, busy);
  EXPECT_NE(view.findChild<QLabel*>("tool-2"), nullptr);
  // Nor is a reply that was rewritten rather than continued.
  thread.items.push_back(reply("Tests ran"));
  view.show_thread(thread, busy);
  thread.items.back().get<core::AssistantItem>()->text = "Tests passed";
  view.show_thread(thread, busy);
  EXPECT_TRUE(conversation_text(view).contains("Tests passed"));
}

// What the rows of `view` show: each named widget shown in it, with where
// it starts and its text.
QStringList shown_rows(const ConversationView& view) {
  QStringList out;
  for (const QWidget* w : view.list()->findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || !w->isVisibleTo(&view)) continue;
    QString text;
    if (const auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    if (const auto* e = qobject_cast<const QTextEdit*>(w)) text = e->toPlainText();
    out.push_back(QStringLiteral("%1@%2=%3").arg(w->objectName()).arg(w->mapTo(view.list(), QPoint()).x()).arg(text));
  }
  out.sort();
  return out;
}

// A view that follows a thread through its changes shows at each step what
// a view shown the same thread afresh shows: a row whose turn, whose being
// the last or whose context changed is drawn again, also when the others
// keep theirs (a streaming frame keys its own turn only).
TEST_F(ConversationViewTest, RowsFollowEachChangeOfTheirTurns) {
  const ThreadActivity idle{};
  const ThreadActivity running{true, false, std::nullopt};
  const ThreadActivity stopping{true, true, std::nullopt};
  thread.items = {user("q0"), reply("a0"), turn_end(), user("q1"), tool("cargo build", core::ToolStatus::Running)};
  struct Step {
    const char* what;
    std::function<void()> change;
    ThreadActivity activity;
  };
  const std::vector<Step> steps{
      {"the first view", [] {}, running},
      {"a reply starts streaming", [&] { thread.items.push_back(reply("Building")); }, running},
      {"it streams on", [&] { thread.items.back().get<core::AssistantItem>()->text = "Building it now"; }, running},
      {"an earlier turn changes",
       [&] { thread.items[1].get<core::AssistantItem>()->text = "a0, said again"; }, running},
      {"the turn is stopping", [] {}, stopping},
      {"the turn ends", [&] { thread.items.push_back(turn_end(3400)); }, idle},
      {"a new turn starts",
       [&] {
         thread.items.push_back(user("q2"));
         thread.items.push_back(tool("cargo test", core::ToolStatus::Running));
       },
       running},
      {"the tool finishes", [&] { thread.items.back().get<core::ToolItem>()->status = core::ToolStatus::Done; },
       running},
      {"the view narrows and its rail goes", [&] { view.resize(700, 600); }, running},
      {"the thread goes back to its first turn", [&] { thread.items.resize(3); }, idle},
  };
  for (const Step& step : steps) {
    step.change();
    view.show_thread(thread, step.activity);
    ConversationView fresh;
    fresh.resize(view.size());
    fresh.show();
    fresh.show_thread(thread, step.activity);
    ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return shown_rows(view) == shown_rows(fresh); }))
        << step.what << "\nfollowing: " << shown_rows(view).join(" | ").toStdString()
        << "\nafresh: " << shown_rows(fresh).join(" | ").toStdString();
  }
  // The rail's dropped ticks go once control is back in the event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace mirvane::desktop

namespace mirvane::desktop {
namespace {

using namespace testing;

class ConversationToolRowsTest : public ::testing::Test {
 protected:
  ConversationToolRowsTest() {
    view.resize(800, 600);
    view.show();
    thread.id = 3;
    thread.project = std::filesystem::path("/w/p");
  }
  mirvane::testing::OffscreenApp app;
  ConversationView view;
  core::Thread thread;
};

TEST_F(ConversationToolRowsTest, RowsOpenToTheirOutputAndFilesAreAskedFor) {
  core::ChatItem shell = tool("cat big.log", core::ToolStatus::Failed);
  // A huge output of one long line: the box holds its tail only.
  shell.get<core::ToolItem>()->output = std::string(10 * 1024 * 1024, 'x') + "END";
  thread.items = {user("q"), shell, tool("Read", core::ToolStatus::Running, "src/a.cpp")};
  QSignalSpy files(&view, &ConversationView::open_file);
  view.show_thread(thread, ThreadActivity{true, false, std::nullopt});
  auto* header = view.findChild<QLabel*>("tool-1");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->textFormat(), Qt::PlainText);
  EXPECT_EQ(header->text(), "Ran cat big.log  non-zero exit");
  EXPECT_EQ(view.findChild<QPlainTextEdit*>("tool-output-1"), nullptr);
  QTest::mouseClick(header, Qt::LeftButton);
  QApplication::processEvents();
  auto* box = view.findChild<QPlainTextEdit*>("tool-output-1");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->toPlainText().endsWith("END"));
  EXPECT_LE(box->toPlainText().size(), 256 * 1024);

  auto* read = view.findChild<QLabel*>("tool-2");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->text(), "Reading src/a.cpp");
  QTest::mouseClick(read, Qt::LeftButton);
  ASSERT_EQ(files.count(), 1);
  EXPECT_EQ(files[0][0].toString(), "/w/p/src/a.cpp");
  EXPECT_EQ(files[0][1].toString(), "");
}

TEST_F(ConversationToolRowsTest, ErrorsOfferAnotherAgentUnlessInterrupted) {
  thread.items = {user("q"), core::ChatItem(core::ErrorItem{"Interrupted"}), user("again"),
                  reply(R"(429 {"error":{"message":"Rate limit reached"}})")};
  QSignalSpy switches(&view, &ConversationView::switch_agent_model);
  view.show_thread(thread, ThreadActivity{});
  const auto buttons = view.findChildren<QPushButton*>("err-switch-model");
  ASSERT_EQ(buttons.size(), 1);
  ASSERT_NE(view.findChild<QWidget*>("msg-3"), nullptr);
  EXPECT_EQ(view.findChild<QWidget*>("msg-3")->findChild<QLabel*>("error-text")->text(), "Rate limit reached (429)");
  buttons[0]->click();
  EXPECT_EQ(switches.count(), 1);
}

}  // namespace
}  // namespace mirvane::desktop

namespace mirvane::desktop {
namespace {

using namespace testing;

// Presses and releases the mouse on the link of `md` written as `href`.
void click_link(QTextBrowser* md, const QString& href) {
  for (QTextBlock b = md->document()->begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (!f.isValid() || f.charFormat().anchorHref() != href) continue;
      QTextCursor c(md->document());
      c.setPosition(f.position() + std::min(1, f.length() - 1));
      const QRect r = md->cursorRect(c);
      QTest::mouseClick(md->viewport(), Qt::LeftButton, Qt::NoModifier, r.center() + QPoint(1, 0));
      return;
    }
  }
  ADD_FAILURE() << "no link " << href.toStdString();
}

TEST(ConversationLinksTest, ClickedReplyLinksOpenFilesOfTheFolderAndNeverScripts) {
  mirvane::testing::OffscreenApp app;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::filesystem::path folder = std::filesystem::path(dir.path().toStdString()) / "proj";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "README.md") << "# Read me";
  std::ofstream(folder.parent_path() / "secret.txt") << "x";
  ConversationView view;
  view.resize(800, 600);
  view.show();
  core::Thread thread;
  thread.id = 4;
  thread.project = folder;
  thread.items = {user("q"), reply("See [README.md](README.md), [up](../secret.txt), [x](javascript:alert(1))."),
                  turn_end()};
  view.show_thread(thread, ThreadActivity{});
  QTextBrowser* md = nullptr;
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] {
    md = view.findChild<QTextBrowser*>("msg-1");
    return md && md->isVisible();
  }));
  EXPECT_FALSE(md->openLinks());
  QSignalSpy files(&view, &ConversationView::open_file);
  QSignalSpy pages(&view, &ConversationView::open_in_browser);
  click_link(md, "../secret.txt");
  click_link(md, "javascript:alert(1)");
  click_link(md, "README.md");
  ASSERT_EQ(files.count(), 1);
  EXPECT_EQ(files[0][0].toString().toStdString(), (folder / "README.md").string());
  EXPECT_EQ(files[0][1].toString(), "");
  EXPECT_EQ(pages.count(), 0);

  // A thread on another device: its relative paths and web pages open
  // through the window, on that device.
  thread.machine = "laptop";
  thread.project = std::filesystem::path("/w/p");
  thread.items = {user("q"), reply("See [the notes](docs/notes.md) and [site](https://example.com)."), turn_end()};
  view.show_thread(thread, ThreadActivity{});
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] {
    md = view.findChild<QTextBrowser*>("msg-1");
    return md && md->isVisible() && md->toPlainText().contains("notes");
  }));
  click_link(md, "docs/notes.md");
  click_link(md, "https://example.com");
  ASSERT_EQ(files.count(), 2);
  EXPECT_EQ(files[1][0].toString(), "/w/p/docs/notes.md");
  EXPECT_EQ(files[1][1].toString(), "laptop");
  ASSERT_EQ(pages.count(), 1);
  EXPECT_EQ(pages[0][0].toString(), "https://example.com");
}

}  // namespace
}  // namespace mirvane::desktop

namespace mirvane::desktop {
namespace {

using namespace testing;

TEST(ConversationImagesTest, GeneratedImagesLoadOffTheUiThreadAndBadFilesStayFiles) {
  mirvane::testing::OffscreenApp app;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string base = dir.path().toStdString();
  QImage wide(800, 200, QImage::Format_RGB32);
  wide.fill(Qt::green);
  ASSERT_TRUE(wide.save(QString::fromStdString(base + "/wide.png")));
  ASSERT_TRUE(wide.save(QString::fromStdString(base + "/second.png")));
  ASSERT_EQ(::mkfifo((base + "/pipe.png").c_str(), 0600), 0);

  ConversationView view;
  view.resize(800, 600);
  view.show();
  core::Thread thread;
  thread.id = 5;
  thread.items = {user("draw"), image_tool({base + "/wide.png"}), turn_end()};
  view.show_thread(thread, ThreadActivity{});
  // Index 1 is the group's first item: ids count from 1 × 64.
  auto* single = view.findChild<QLabel*>("gallery-image-64");
  ASSERT_NE(single, nullptr);
  // Until the size is known the box is the fallback; then it fits the image.
  EXPECT_TRUE(single->size() == QSize(240, 180) || single->size() == QSize(360, 90));
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] {
    auto* l = view.findChild<QLabel*>("gallery-image-64");
    return l && l->size() == QSize(360, 90) && !l->pixmap().isNull();
  }));
  QSignalSpy opened(&view, &ConversationView::open_image);
  QTest::mouseClick(view.findChild<QLabel*>("gallery-image-64"), Qt::LeftButton);
  ASSERT_EQ(opened.count(), 1);
  EXPECT_EQ(opened[0][0].toString().toStdString(), base + "/wide.png");

  // Three pictures: a grid of 132 px cells; the FIFO is never read, so its
  // cell stays empty and nothing hangs.
  thread.items = {user("draw"),
                  image_tool({base + "/wide.png", base + "/second.png", base + "/pipe.png"}),
                  turn_end()};
  view.show_thread(thread, ThreadActivity{});
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] {
    auto* a = view.findChild<QLabel*>("gallery-image-65");
    return a && !a->pixmap().isNull();
  }));
  auto* pipe = view.findChild<QLabel*>("gallery-image-66");
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(pipe->size(), QSize(132, 132));
  EXPECT_TRUE(pipe->pixmap().isNull());
}

// An image read in the background makes again only the rows that show it:
// the other rows keep their widgets.
TEST(ConversationImagesTest, AnImageThatBecomesReadyRemakesOnlyTheRowsShowingIt) {
  mirvane::testing::OffscreenApp app;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string picture = dir.path().toStdString() + "/wide.png";
  QImage wide(800, 200, QImage::Format_RGB32);
  wide.fill(Qt::green);
  ASSERT_TRUE(wide.save(QString::fromStdString(picture)));

  ConversationView view;
  view.resize(800, 600);
  view.show();
  core::Thread thread;
  thread.id = 5;
  thread.items = {user("hello"), reply("Hi"), turn_end(), user("draw"), image_tool({picture}), turn_end()};
  view.show_thread(thread, ThreadActivity{});
  VirtualList* list = view.list();
  ASSERT_GE(list->row_count(), 2u);
  QPointer<QWidget> plain_row = list->row_widget(0);
  QPointer<QWidget> image_row = list->row_widget(1);
  ASSERT_TRUE(plain_row && image_row);
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] {
    auto* l = view.findChild<QLabel*>("gallery-image-256");
    return l && !l->pixmap().isNull();
  }));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(plain_row);
  EXPECT_EQ(list->row_widget(0), plain_row.data());
  // The row that waited for the picture was made again to show it.
  EXPECT_FALSE(image_row);
  EXPECT_EQ(view.findChild<QLabel*>("gallery-image-256")->size(), QSize(360, 90));
}

TEST(ConversationImagesTest, ATurnShowsTheFilesItChangedThatItsRepliesName) {
  mirvane::testing::OffscreenApp app;
  QTemporaryDir dir;
  const std::filesystem::path folder = dir.path().toStdString();
  std::ofstream(folder / "notes.md") << "# Notes\n";
  std::ofstream(folder / "old.md") << "old\n";
  std::filesystem::last_write_time(folder / "old.md", std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  ASSERT_TRUE(picture.save(QString::fromStdString((folder / "chart.png").string())));
  ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
  ConversationView view;
  view.resize(800, 600);
  view.show();
  core::Thread thread;
  thread.id = 3;
  thread.project = folder;
  core::ToolItem run;
  run.id = "r";
  run.title = "Run";
  run.detail = "python plot.py";
  run.status = core::ToolStatus::Done;
  core::TurnEnd end;
  end.at = static_cast<uint64_t>(std::time(nullptr));
  end.ms = 60000;
  thread.items = {user("plot"), core::ChatItem(run),
                  reply("Made [the notes](notes.md), ![chart](chart.png) and ![pipe](pipe.png); "
                        "[old](old.md) and [a line](notes.md:2) are not new."),
                  core::ChatItem(end)};
  view.show_thread(thread, ThreadActivity{});
  ASSERT_NE(view.findChild<QWidget*>("turn-file-card-128"), nullptr);
  EXPECT_EQ(view.findChild<QLabel*>("turn-file-card-name-128")->text(), "notes.md");
  EXPECT_EQ(view.findChild<QWidget*>("turn-file-card-129"), nullptr);
  // The chart shows once its size is read; the FIFO never does.
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] {
    auto* l = view.findChild<QLabel*>("turn-generated-image-128");
    return l && !l->pixmap().isNull();
  }));
  EXPECT_EQ(view.findChild<QLabel*>("turn-generated-image-128")->size(), QSize(40, 30));
  EXPECT_EQ(view.findChild<QLabel*>("turn-generated-image-129"), nullptr);
}

// A panel whose caches answer the view's look-ups, its device calls going
// to the test's stand-ins; a stored result re-keys the view.
struct PanelLookups {
  PanelLookups(ConversationView& view, DeviceFilesCall stat, DeviceFileCalls calls, std::filesystem::path temp)
      : panel([]() -> const MirrorState* { return nullptr; }) {
    const Post post = [](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f)); };
    panel.set_jobs(panel_device_jobs(post, std::move(stat), std::move(calls), std::move(temp)));
    view.set_lookups(transcript_lookups(panel));
    panel.changed.connect([&view] { view.lookups_changed(); });
  }
  AgentPanel panel;
};

TEST(ConversationImagesTest, AnotherDevicesTurnShowsTheFilesItsRepliesName) {
  mirvane::testing::OffscreenApp app;
  std::atomic<int> probes = 0;
  std::vector<std::string> asked;
  ConversationView view;
  DeviceFilesCall stat = [&](const std::string& device, std::string method,
                             base::codec::Value params) -> base::Result<base::codec::Value> {
    ++probes;
    EXPECT_EQ(device, "laptop");
    EXPECT_EQ(method, "fs.stat");
    const std::string path = params.find("path")->as_string();
    asked.push_back(path);
    // notes.md in the turn, old.md long before.
    return base::codec::parse(path == "/w/notes.md" ? R"({"exists":true,"is_file":true,"modified_ms":999000})"
                                                    : R"({"exists":true,"is_file":true,"modified_ms":10000})");
  };
  PanelLookups lookups(view, stat, {}, std::filesystem::temp_directory_path());
  view.resize(800, 600);
  view.show();
  core::Thread thread;
  thread.id = 6;
  thread.machine = "laptop";
  thread.project = std::filesystem::path("/w");
  core::ToolItem write;
  write.id = "w";
  write.title = "Write";
  write.detail = "made.md";
  write.status = core::ToolStatus::Done;
  core::TurnEnd end;
  end.at = 1000;
  end.ms = 2000;
  thread.items = {user("report"), core::ChatItem(write),
                  reply("See [the report](/h/.mirvane/threads/42/files/report.pdf), [notes](notes.md), "
                        "[old](old.md) and [line](notes.md:3)."),
                  core::ChatItem(end)};
  view.show_thread(thread, ThreadActivity{});
  // The written file and the thread's own file at once; the others wait
  // for their times.
  ASSERT_NE(view.findChild<QWidget*>("turn-file-card-128"), nullptr);
  ASSERT_NE(view.findChild<QWidget*>("turn-file-card-129"), nullptr);
  EXPECT_EQ(view.findChild<QLabel*>("turn-file-card-name-129")->text(), "report.pdf");
  ASSERT_TRUE(mirvane::testing::ui_eventually(
      [&] { return view.findChild<QLabel*>("turn-file-card-title-128") != nullptr; }));
  EXPECT_EQ(view.findChild<QLabel*>("turn-file-card-title-128")->text(), "made.md (3 files)");
  EXPECT_EQ(asked, (std::vector<std::string>{"/w/notes.md", "/w/old.md"}));
  view.show_thread(thread, ThreadActivity{});
  EXPECT_EQ(probes.load(), 2);
}

// A device "laptop" holding a 100 × 50 picture at every path but
// "/far/broken.png", which it cannot read; `reads` counts the reads.
DeviceFileCalls picture_device(std::atomic<int>& reads) {
  QImage picture(100, 50, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  DeviceFileCalls calls;
  calls.exec = [](const std::string&, const std::vector<std::string>&) -> base::Result<core::ExecOutput> {
    core::ExecOutput out;
    out.stdout_text = "1234 x\n";
    return out;
  };
  calls.call = [&reads, png = png.toStdString()](const std::string& device, const std::string& method,
                                                 base::codec::Value params) -> base::Result<base::codec::Value> {
    ++reads;
    EXPECT_EQ(device, "laptop");
    EXPECT_EQ(method, "fs.read");
    if (params.find("path")->as_string() == "/far/broken.png") return base::Error("device unreachable");
    base::codec::Value reply = base::codec::Value::object();
    reply.set("content_base64", base::codec::Value(base::base64_encode(png)));
    return reply;
  };
  return calls;
}

TEST(ConversationImagesTest, AnotherDevicesImagesShowFromOneCopyEach) {
  mirvane::testing::OffscreenApp app;
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  std::atomic<int> reads = 0;
  const DeviceFileCalls calls = picture_device(reads);
  ConversationView view;
  PanelLookups lookups(view, {}, calls, temp.path().toStdString());
  view.resize(800, 600);
  view.show();
  core::Thread thread;
  thread.id = 5;
  thread.machine = "laptop";
  thread.items = {user("draw"), image_tool({"/far/Shot.PNG"}), turn_end()};
  view.show_thread(thread, ThreadActivity{});
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] {
    auto* l = view.findChild<QLabel*>("gallery-image-64");
    return l && l->size() == QSize(100, 50) && !l->pixmap().isNull();
  }));
  view.show_thread(thread, ThreadActivity{});
  EXPECT_EQ(reads.load(), 1);
  // A click opens the device's own path.
  QSignalSpy opened(&view, &ConversationView::open_image);
  QTest::mouseClick(view.findChild<QLabel*>("gallery-image-64"), Qt::LeftButton);
  ASSERT_EQ(opened.count(), 1);
  EXPECT_EQ(opened[0][0].toString(), "/far/Shot.PNG");
  EXPECT_EQ(opened[0][1].toString(), "laptop");

  // A failed copy stays a file name and is not fetched again while the
  // turn stays finished.
  thread.items.push_back(user("again"));
  thread.items.push_back(image_tool({"/far/broken.png"}));
  thread.items.push_back(turn_end());
  view.show_thread(thread, ThreadActivity{});
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return reads.load() == 2; }));
  QTest::qWait(20);
  view.show_thread(thread, ThreadActivity{});
  EXPECT_EQ(reads.load(), 2);
  EXPECT_EQ(view.findChild<QLabel*>("gallery-image-256"), nullptr);
}

TEST(ConversationImagesTest, AnotherDevicesPictureIsCopiedOnceIntoThePanelsCacheUntilTheTurnEnds) {
  mirvane::testing::OffscreenApp app;
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  std::atomic<int> reads = 0;
  ConversationView view;
  PanelLookups lookups(view, {}, picture_device(reads), temp.path().toStdString());
  view.resize(800, 600);
  view.show();
  core::Thread thread;
  thread.id = 9;
  thread.machine = "laptop";
  thread.items = {user("draw"), image_tool({"/far/a.png"})};
  ThreadActivity running;
  running.running = true;
  auto shown = [&] {
    auto* l = view.findChild<QLabel*>("gallery-image-64");
    return l && l->size() == QSize(100, 50) && !l->pixmap().isNull();
  };
  view.show_thread(thread, running);
  ASSERT_TRUE(mirvane::testing::ui_eventually(shown));
  const auto& copies = lookups.panel.caches().image_copy_cache;
  const auto entry = copies.find(PanelTaskKey("laptop", "/far/a.png"));
  ASSERT_NE(entry, copies.end());
  ASSERT_FALSE(entry->second.pending);
  ASSERT_TRUE(entry->second.result.has_value());
  EXPECT_TRUE(std::filesystem::is_regular_file(*entry->second.result));
  EXPECT_TRUE(entry->second.result->string().starts_with(temp.path().toStdString() + "/"));
  // Drawn again while the turn runs: the copy is the cached one.
  thread.items.push_back(reply("here"));
  view.show_thread(thread, running);
  QTest::qWait(20);
  view.show_thread(thread, running);
  EXPECT_EQ(reads.load(), 1);
  EXPECT_EQ(copies.size(), 1u);

  // The turn ends: the picture may have changed, so it is copied afresh,
  // once, and shows again.
  thread.items.push_back(turn_end());
  view.show_thread(thread, ThreadActivity{});
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return reads.load() == 2 && shown(); }));
  view.show_thread(thread, ThreadActivity{});
  QTest::qWait(20);
  view.show_thread(thread, ThreadActivity{});
  EXPECT_EQ(reads.load(), 2);
}

}  // namespace
}  // namespace mirvane::desktop

namespace mirvane::desktop {
namespace {

using namespace testing;

// Records the web links the desktop opens, in place of the browser.
class RecordingBrowser : public QObject {
  Q_OBJECT

 public:
  RecordingBrowser() {
    QDesktopServices::setUrlHandler("https", this, "open");
    QDesktopServices::setUrlHandler("http", this, "open");
  }
  ~RecordingBrowser() override {
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
  }
  QStringList opened;

 public Q_SLOTS:
  void open(const QUrl& url) { opened << url.toString(); }
};

class ConnectorCardTest : public ::testing::Test {
 protected:
  ConnectorCardTest() {
    view.resize(800, 600);
    view.show();
    thread.id = 8;
    core::ToolItem connect;
    connect.id = "c";
    connect.title = "connect_connector";
    connect.status = core::ToolStatus::Done;
    connect.output = R"({"session_id":"s1","connector":"github","connect_url":"https://c.example/s1"})";
    thread.items = {user("open a PR"), core::ChatItem(connect), reply("Please connect GitHub."), turn_end()};
    view.set_service(
        [this](std::string_view method, const base::codec::Value& params) -> base::Result<base::codec::Value> {
          calls.emplace_back(std::string(method), params);
          const size_t k = calls.size() - 1;
          return base::codec::parse(k < replies.size() ? replies[k] : R"({"status":"pending"})").value();
        },
        [](std::function<void()> job) { job(); });
  }
  mirvane::testing::OffscreenApp app;
  RecordingBrowser browser;
  ConversationView view;
  core::Thread thread;
  std::vector<std::pair<std::string, base::codec::Value>> calls;
  std::vector<std::string> replies;
};

TEST_F(ConnectorCardTest, ConnectOpensTheLinkWaitsAndTellsTheAgent) {
  for (int i = 0; i < 7; ++i) replies.push_back(R"({"status":"pending"})");
  replies.push_back(R"({"status":"connected","connection":{"account":"me@x"}})");
  QSignalSpy sent(&view, &ConversationView::reply_to_thread);
  view.show_thread(thread, ThreadActivity{});
  // The card is named after the turn's last shown item (2) and its place.
  auto* connect = view.findChild<QPushButton*>("chat-connect-btn-128");
  ASSERT_NE(connect, nullptr);
  ASSERT_NE(view.findChild<QPushButton*>("chat-connect-cancel-128"), nullptr);
  connect->click();
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return view.findChild<QLabel*>("chat-connect-done-128"); }));
  EXPECT_EQ(view.findChild<QLabel*>("chat-connect-done-128")->text(), "Connected (me@x)");
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0].first, "connectors.wait");
  EXPECT_TRUE(calls[0].second == base::codec::parse(
                                     R"({"session_id":"s1","connector":"github","timeout_secs":40})")
                                     .value());
  ASSERT_EQ(sent.count(), 1);
  EXPECT_EQ(sent[0][0].toULongLong(), 8u);
  EXPECT_EQ(sent[0][1].toString(), "I've connected github (me@x). Please continue.");
  EXPECT_EQ(browser.opened, QStringList{"https://c.example/s1"});
}

TEST_F(ConnectorCardTest, EightPendingRepliesLeaveTheCardWaitingAndCancelDropsLateOutcomes) {
  thread.machine = "laptop";
  QSignalSpy sent(&view, &ConversationView::reply_to_thread);
  view.show_thread(thread, ThreadActivity{});
  view.findChild<QPushButton*>("chat-connect-btn-128")->click();
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return calls.size() == 8; }));
  QTest::qWait(50);
  EXPECT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0].second.find("device")->as_string(), "laptop");
  ASSERT_NE(view.findChild<QPushButton*>("chat-connect-cancel-wait-128"), nullptr);

  // A failed wait shows its error and Retry; Cancel then leaves only
  // "Cancelled".
  replies.assign(8, R"({"status":"pending"})");
  replies.push_back(R"({"status":"failed"})");
  view.findChild<QPushButton*>("chat-connect-reopen-128")->click();
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return view.findChild<QLabel*>("chat-connect-error-128"); }));
  EXPECT_EQ(view.findChild<QLabel*>("chat-connect-error-128")->text(), "authorization failed");
  ASSERT_NE(view.findChild<QPushButton*>("chat-connect-retry-128"), nullptr);
  EXPECT_EQ(sent.count(), 0);
}

TEST_F(ConnectorCardTest, AMessageTheBusyThreadRefusedWaitsBehindContinue) {
  replies.push_back(R"({"status":"connected"})");
  QSignalSpy sent(&view, &ConversationView::reply_to_thread);
  // The turn has ended but the thread already runs again.
  view.show_thread(thread, ThreadActivity{true, false, std::nullopt});
  view.findChild<QPushButton*>("chat-connect-btn-128")->click();
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return view.findChild<QLabel*>("chat-connect-done-128"); }));
  EXPECT_EQ(sent.count(), 0);
  EXPECT_EQ(view.findChild<QPushButton*>("chat-connect-continue-128"), nullptr);  // not answerable yet
  view.show_thread(thread, ThreadActivity{});
  auto* cont = view.findChild<QPushButton*>("chat-connect-continue-128");
  ASSERT_NE(cont, nullptr);
  cont->click();
  ASSERT_EQ(sent.count(), 1);
  EXPECT_EQ(sent[0][1].toString(), "I've connected github. Please continue.");
}

}  // namespace
}  // namespace mirvane::desktop


namespace mirvane::desktop {
namespace {

using namespace testing;

TEST(ConversationUserMessageTest, CopyAndResendShowOverTheMessage) {
  mirvane::testing::OffscreenApp app;
  ConversationView view;
  view.resize(800, 600);
  view.show();
  core::Thread thread;
  thread.id = 2;
  thread.items = {user("fix the build"), reply("Done."), turn_end(), user("")};
  view.show_thread(thread, ThreadActivity{});
  auto* copy = view.findChild<QToolButton*>("copy-user-message-0");
  auto* again = view.findChild<QToolButton*>("resend-user-message-0");
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(copy->icon().isNull());
  EXPECT_FALSE(again->icon().isNull());
  // An empty message has nothing to copy or send again.
  EXPECT_EQ(view.findChild<QToolButton*>("copy-user-message-3"), nullptr);
  QSignalSpy resent(&view, &ConversationView::resend);
  again->click();
  ASSERT_EQ(resent.count(), 1);
  EXPECT_EQ(resent[0][0].toString(), "fix the build");
  copy->click();
  QApplication::processEvents();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "fix the build");
  EXPECT_TRUE(view.findChild<QToolButton*>("copy-user-message-0")->property("copied").toBool());
  // One copied marker: the answer's button is not checked.
  EXPECT_FALSE(view.findChild<QToolButton*>("copy-answer-1")->property("copied").toBool());
}

// The copy and resend buttons show only under the pointer, yet Tab reaches
// them (they show while one has the focus) and Enter and Space press them.
TEST(ConversationUserMessageTest, CopyAndResendAnswerTheKeyboard) {
  mirvane::testing::OffscreenApp app;
  ConversationView view;
  view.resize(800, 600);
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  core::Thread thread;
  thread.id = 3;
  thread.items = {user("fix the build"), reply("Done."), turn_end(), user("and the tests"), reply("Done too."),
                  turn_end()};
  view.show_thread(thread, ThreadActivity{});
  ASSERT_TRUE(mirvane::testing::ui_eventually(
      [&] { return view.findChild<QToolButton*>("resend-user-message-3") != nullptr; }));
  auto opacity = [&](const char* name) {
    auto* button = view.findChild<QToolButton*>(name);
    auto* fade = button ? qobject_cast<QGraphicsOpacityEffect*>(button->parentWidget()->graphicsEffect()) : nullptr;
    return fade ? fade->opacity() : -1.0;
  };
  EXPECT_EQ(opacity("resend-user-message-3"), 0.0);
  // The focus goes into the transcript with a click beside the rows.
  QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
  QSignalSpy resent(&view, &ConversationView::resend);
  ASSERT_TRUE(tab_to("resend-user-message-3"));
  EXPECT_EQ(opacity("resend-user-message-3"), 1.0);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_EQ(resent.count(), 1);
  EXPECT_EQ(resent[0][0].toString(), "and the tests");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  ASSERT_EQ(resent.count(), 2);

  QGuiApplication::clipboard()->clear();
  ASSERT_TRUE(tab_to("copy-user-message-0"));
  EXPECT_EQ(opacity("copy-user-message-0"), 1.0);
  // The other message's buttons hide again once the focus left them.
  EXPECT_EQ(opacity("resend-user-message-3"), 0.0);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(mirvane::testing::ui_eventually([&] { return QGuiApplication::clipboard()->text() == "fix the build"; }));
}

TEST_F(ConversationViewTest, FoldsAreKeptPerThreadAcrossSwitches) {
  view.show_thread(thread, busy);
  view.findChild<QPushButton*>("tool-group-5")->click();
  QApplication::processEvents();
  ASSERT_EQ(view.findChild<QLabel*>("tool-6"), nullptr);
  core::Thread other = thread;
  other.id = 8;
  view.show_thread(other, busy);
  // The other thread has its own, untouched state.
  EXPECT_NE(view.findChild<QLabel*>("tool-6"), nullptr);
  view.show_thread(thread, busy);
  EXPECT_EQ(view.findChild<QLabel*>("tool-6"), nullptr);
  view.forget_thread(8);
  view.show_thread(other, busy);
  EXPECT_NE(view.findChild<QLabel*>("tool-6"), nullptr);
}

TEST_F(ConversationViewTest, ANewChatShowsTheEmptyFace) {
  auto* empty = view.findChild<QWidget*>("empty-chat");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->isVisible());
  EXPECT_FALSE(view.list()->isVisible());
  EXPECT_EQ(view.findChild<QLabel*>("empty-chat-heading")->text(), "What should we work on?");
  view.show_thread(thread, busy);
  EXPECT_FALSE(empty->isVisible());
  EXPECT_TRUE(view.list()->isVisible());
  // A thread without items shows the empty face, unless prompts wait.
  core::Thread fresh;
  fresh.id = 9;
  view.show_thread(fresh, ThreadActivity{});
  EXPECT_TRUE(empty->isVisible());
  ThreadActivity queued;
  queued.queued = true;
  view.show_thread(fresh, queued);
  EXPECT_FALSE(empty->isVisible());
  EXPECT_EQ(view.list()->row_count(), 1u);  // the spacer alone
}

TEST_F(ConversationViewTest, ARemoteTranscriptLoadsOnceAndRetriesOnlyOnClick) {
  QSignalSpy loads(&view, &ConversationView::load_thread);
  view.show_remote_load(5, false, std::nullopt);
  view.show_remote_load(5, false, std::nullopt);
  ASSERT_EQ(loads.count(), 1);
  EXPECT_EQ(loads[0][0].toULongLong(), 5u);
  auto* title = view.findChild<QLabel*>("remote-load-title");
  auto* retry = view.findChild<QPushButton*>("retry-remote-load");
  ASSERT_NE(title, nullptr);
  ASSERT_NE(retry, nullptr);
  view.show_remote_load(5, true, std::nullopt);
  EXPECT_TRUE(view.findChild<QWidget*>("remote-load")->isVisible());
  EXPECT_EQ(title->text(), "Loading…");
  EXPECT_FALSE(retry->isVisible());

  view.show_remote_load(5, false, std::string("device offline"));
  view.show_remote_load(5, false, std::string("device offline"));
  EXPECT_EQ(loads.count(), 1);
  EXPECT_EQ(title->text(), "Could not load conversation");
  EXPECT_EQ(view.findChild<QLabel*>("remote-load-error")->text(), "device offline");
  ASSERT_TRUE(retry->isVisible());
  retry->click();
  ASSERT_EQ(loads.count(), 2);
  EXPECT_EQ(loads[1][0].toULongLong(), 5u);
  // Once loaded the transcript shows.
  view.show_thread(thread, busy);
  EXPECT_FALSE(view.findChild<QWidget*>("remote-load")->isVisible());
  EXPECT_TRUE(view.list()->isVisible());
}

core::ChatItem tool_output(std::string title, std::string output) {
  core::ToolItem t;
  t.id = "b";
  t.title = std::move(title);
  t.status = core::ToolStatus::Done;
  t.output = std::move(output);
  return core::ChatItem(std::move(t));
}

class AutomationCardTest : public ::testing::Test {
 protected:
  AutomationCardTest() {
    view.resize(800, 600);
    view.show();
    thread.id = 4;
    thread.machine = "laptop";
    thread.items = {user("open the site"),
                    tool_output("browser_navigate", R"({"extension_connected":true,"enabled":false})"),
                    reply("Browser use is off."), turn_end()};
    // Jobs wait until the test runs them.
    view.set_service(local_service_transport(), [this](std::function<void()> job) { jobs.push_back(std::move(job)); });
    view.set_device_rpc([this](const std::optional<std::string>& device, std::string_view method,
                               const base::codec::Value& params) -> base::Result<base::codec::Value> {
      calls.emplace_back(device.value_or(""), std::string(method), params);
      if (fail) return base::Error("device unreachable");
      return base::codec::Value();
    });
  }
  void run_jobs() {
    std::vector<std::function<void()>> now;
    now.swap(jobs);
    for (auto& job : now) job();
  }
  mirvane::testing::OffscreenApp app;
  ConversationView view;
  core::Thread thread;
  std::vector<std::function<void()>> jobs;
  std::vector<std::tuple<std::string, std::string, base::codec::Value>> calls;
  bool fail = false;
};

TEST_F(AutomationCardTest, EnableTurnsBrowserUseOnOnceAndTellsTheAgent) {
  QSignalSpy sent(&view, &ConversationView::reply_to_thread);
  QSignalSpy settings(&view, &ConversationView::open_automation_settings);
  view.show_thread(thread, ThreadActivity{});
  auto* enable = view.findChild<QPushButton*>("chat-auto-enable-browser-128");
  ASSERT_NE(enable, nullptr);
  EXPECT_EQ(enable->text(), "Enable Browser Use");
  // This card never has a Continue of its own.
  EXPECT_EQ(view.findChild<QPushButton*>("chat-auto-browser-continue-128"), nullptr);
  view.findChild<QPushButton*>("chat-auto-browser-settings-128")->click();
  ASSERT_EQ(settings.count(), 1);
  EXPECT_EQ(settings[0][0].toString(), "laptop");

  enable->click();
  QApplication::processEvents();
  // One call at a time: the button is off while the call runs.
  enable = view.findChild<QPushButton*>("chat-auto-enable-browser-128");
  EXPECT_FALSE(enable->isEnabled());
  enable->click();
  ASSERT_EQ(jobs.size(), 1u);
  run_jobs();
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return sent.count() == 1; }));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(std::get<0>(calls[0]), "laptop");
  EXPECT_EQ(std::get<1>(calls[0]), "automation.config");
  EXPECT_TRUE(std::get<2>(calls[0]) == base::codec::parse(R"({"browser_use_enabled":true})").value());
  EXPECT_EQ(sent[0][0].toULongLong(), 4u);
  EXPECT_EQ(sent[0][1].toString(), "I've enabled Browser Use. Please continue.");
  EXPECT_TRUE(view.findChild<QPushButton*>("chat-auto-enable-browser-128")->isEnabled());
}

TEST_F(AutomationCardTest, AFailedEnableSaysWhyAndSendsNothing) {
  fail = true;
  QSignalSpy sent(&view, &ConversationView::reply_to_thread);
  view.show_thread(thread, ThreadActivity{});
  view.findChild<QPushButton*>("chat-auto-enable-browser-128")->click();
  run_jobs();
  ASSERT_TRUE(mirvane::testing::ui_eventually(
      [&] { return view.findChild<QLabel*>("chat-auto-enable-error-128") != nullptr; }));
  EXPECT_EQ(view.findChild<QLabel*>("chat-auto-enable-error-128")->text(),
            "Could not turn on Browser Use: device unreachable");
  EXPECT_EQ(sent.count(), 0);
}

TEST_F(AutomationCardTest, TwoPromptsOfATurnAndContinueOnlyOnTheLastTurn) {
  thread.items[1] = tool_output("computer_click", "error: permission_missing: accessibility");
  thread.items.insert(thread.items.begin() + 2, tool_output("browser_navigate", "extension_not_connected"));
  // Items: user, computer, browser, reply (3), end.
  QSignalSpy sent(&view, &ConversationView::reply_to_thread);
  view.show_thread(thread, ThreadActivity{true, false, std::nullopt});
  ASSERT_NE(view.findChild<QPushButton*>("chat-auto-settings-192"), nullptr);
  ASSERT_NE(view.findChild<QPushButton*>("chat-auto-browser-settings-193"), nullptr);
  // Not answerable while the thread runs.
  EXPECT_EQ(view.findChild<QPushButton*>("chat-auto-perm-continue-192"), nullptr);
  view.show_thread(thread, ThreadActivity{});
  auto* cont = view.findChild<QPushButton*>("chat-auto-perm-continue-192");
  ASSERT_NE(cont, nullptr);
  cont->click();
  ASSERT_EQ(sent.count(), 1);
  EXPECT_EQ(sent[0][1].toString(), "I've granted the required permissions. Please continue.");
  // An older turn keeps its cards but not their Continue.
  thread.items.push_back(user("next"));
  view.show_thread(thread, ThreadActivity{});
  EXPECT_NE(view.findChild<QPushButton*>("chat-auto-settings-192"), nullptr);
  EXPECT_EQ(view.findChild<QPushButton*>("chat-auto-browser-continue-193"), nullptr);
}

TEST_F(ConversationViewTest, AFinishedTurnShowsTheDocumentsItWrote) {
  QTemporaryDir dir;
  const std::filesystem::path folder = dir.path().toStdString();
  std::ofstream(folder / "notes.md") << "# Notes\n";
  std::filesystem::create_directory(folder / "docs");
  for (const char* name : {"docs/a.md", "docs/b.md"}) std::ofstream(folder / name) << "x";
  thread.project = folder;
  thread.items = {user("write notes"), tool("Write", core::ToolStatus::Done, "notes.md"), reply("Written."), turn_end()};
  QSignalSpy files(&view, &ConversationView::open_file);
  QSignalSpy folders(&view, &ConversationView::open_folder);
  view.show_thread(thread, ThreadActivity{});
  // Named after the turn's last shown item (2).
  auto* card = view.findChild<QWidget*>("turn-file-card-128");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(view.findChild<QLabel*>("turn-file-card-name-128")->text(), "notes.md");
  EXPECT_EQ(view.findChild<QLabel*>("turn-file-card-subtitle-128")->text(), "MD · 8 B");
  ASSERT_NE(view.findChild<QToolButton*>("file-card-reveal-128"), nullptr);
  QTest::mouseClick(card, Qt::LeftButton);
  ASSERT_EQ(files.count(), 1);
  EXPECT_EQ(files[0][0].toString().toStdString(), (folder / "notes.md").string());
  EXPECT_EQ(files[0][1].toString(), "");

  // Three documents make one card of their folder.
  thread.items = {user("write docs"), tool("Write", core::ToolStatus::Done, "docs/a.md"), tool("Edit", core::ToolStatus::Done, "docs/b.md"), tool("Write", core::ToolStatus::Done, "notes.md"),
                  reply("Done."), turn_end()};
  view.show_thread(thread, ThreadActivity{});
  auto* group = view.findChild<QWidget*>("turn-file-card-256");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(view.findChild<QLabel*>("turn-file-card-title-256")->text(), "a.md (3 files)");
  EXPECT_EQ(view.findChild<QLabel*>("turn-file-card-folder-256")->text(), q_name(folder));
  QTest::mouseClick(group, Qt::LeftButton);
  ASSERT_EQ(folders.count(), 1);
  EXPECT_EQ(folders[0][0].toString().toStdString(), folder.string());

  // A thread on another device shows its files unprobed and unrevealed.
  thread.machine = "laptop";
  thread.items = {user("write"), tool("Write", core::ToolStatus::Done, "docs/far.md"), reply("Done."), turn_end()};
  view.show_thread(thread, ThreadActivity{});
  ASSERT_NE(view.findChild<QWidget*>("turn-file-card-128"), nullptr);
  EXPECT_EQ(view.findChild<QLabel*>("turn-file-card-subtitle-128")->text(), "MD · docs");
  EXPECT_EQ(view.findChild<QToolButton*>("file-card-reveal-128"), nullptr);
}

TEST_F(ConversationViewTest, LiveRowsTurnASpinnerAndPlansMarkTheirEntries) {
  core::PlanItem plan;
  plan.entries = {{"Read the code", "completed"}, {"Fix the bug", "in_progress"}, {"Test", "pending"}};
  thread.items = {user("q"), core::ChatItem(plan), thinking("**Looking**"), tool("cargo test", core::ToolStatus::Running)};
  view.show_thread(thread, ThreadActivity{true, false, std::nullopt});
  auto spinners = [&] {
    int turning = 0;
    for (auto* s : view.findChildren<LiveSpinner*>("live-spinner")) turning += s->turning() ? 1 : 0;
    return turning;
  };
  // The running tool; the thinking row is not the latest item.
  EXPECT_EQ(spinners(), 1);
  ASSERT_NE(view.findChild<QLabel*>("tool-3"), nullptr);
  std::vector<QString> marks;
  for (size_t k = 0; k < 3; ++k) {
    auto* mark = view.findChild<QLabel*>(QStringLiteral("plan-entry-icon-%1").arg(1 * 64 + k));
    ASSERT_NE(mark, nullptr);
    marks.push_back(mark->property("icon").toString());
  }
  EXPECT_EQ(marks, (std::vector<QString>{"circle-check", "circle-dot", "circle"}));

  // Done, while the turn goes on: the row stays, its spinner goes.
  thread.items[3].get<core::ToolItem>()->status = core::ToolStatus::Done;
  view.show_thread(thread, ThreadActivity{true, false, std::nullopt});
  ASSERT_NE(view.findChild<QLabel*>("tool-3"), nullptr);
  EXPECT_EQ(spinners(), 0);
  // A live thinking row turns its own.
  thread.items.push_back(thinking("**Checking**"));
  view.show_thread(thread, ThreadActivity{true, false, std::nullopt});
  EXPECT_EQ(spinners(), 1);
}

TEST_F(ConversationViewTest, RepliesPlaceTheirCardsByTheWindowsRenderer) {
  const std::string reply_text =
      "Pick one:\n```mirvane-ui\n{\"type\":\"table\",\"columns\":[\"a\"],\"rows\":[]}\n```\nThen tell me.";
  std::vector<ReplyCard> drawn;
  view.set_card_renderer([&](const ReplyCard& c, QWidget* parent) {
    drawn.push_back(c);
    auto* w = new QLabel(QStringLiteral("card"), parent);
    w->setObjectName(QStringLiteral("drawn-card-%1-%2").arg(c.reply).arg(c.segment));
    return w;
  });
  // The last turn's card takes answers while nothing runs.
  thread.items = {user("q"), reply(reply_text), turn_end()};
  view.show_thread(thread, ThreadActivity{});
  ASSERT_NE(view.findChild<QLabel*>("drawn-card-1-1"), nullptr);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back().thread, 7u);
  EXPECT_TRUE(drawn.back().interactive);
  EXPECT_EQ(drawn.back().next_user_text, std::nullopt);
  // The text around the card stays in the reply, the card's fence does not.
  const auto texts = view.findChildren<QTextBrowser*>();
  QString all;
  for (auto* t : texts) all += t->toPlainText();
  EXPECT_TRUE(all.contains("Pick one:"));
  EXPECT_TRUE(all.contains("Then tell me."));
  EXPECT_FALSE(all.contains("mirvane-ui"));

  // A later turn: the card is no longer answerable, and the message that
  // followed it is handed over as its possible answer.
  drawn.clear();
  thread.items = {user("q"), reply(reply_text), turn_end(), user("a"), reply("ok"), turn_end()};
  view.show_thread(thread, ThreadActivity{});
  ASSERT_FALSE(drawn.empty());
  EXPECT_FALSE(drawn.back().interactive);
  EXPECT_EQ(drawn.back().next_user_text, std::optional<std::string>("a"));

  // A running thread takes no answers on any card.
  drawn.clear();
  thread.items = {user("q"), reply(reply_text)};
  view.show_thread(thread, busy);
  ASSERT_FALSE(drawn.empty());
  EXPECT_FALSE(drawn.back().interactive);
}

TEST_F(ConversationViewTest, APlainChoiceQuestionIsDrawnAsACardInPlaceOfItsList) {
  // The question is the view's only while it draws: kept as a copy.
  struct Drawn {
    ReplyCard card;
    core::NormalizedChoiceCard choice;
  };
  std::vector<Drawn> drawn;
  view.set_card_renderer([&](const ReplyCard& c, QWidget* parent) -> QWidget* {
    if (!c.choice) return nullptr;
    drawn.push_back(Drawn{c, *c.choice});
    auto* w = new QLabel(QStringLiteral("choice"), parent);
    w->setObjectName(QStringLiteral("drawn-choice-%1").arg(c.reply));
    return w;
  });
  const std::string asks = "Intro\n\nWhich database?\n1. Postgres\n2. SQLite\n\nBye";
  // The turn's final reply asks: its question's text around the list is
  // drawn beside the card, the reply itself is not.
  thread.items = {user("q"), reply("Let me look."), reply(asks), turn_end()};
  view.show_thread(thread, ThreadActivity{});
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].card.reply, 2u);
  ASSERT_EQ(drawn[0].choice.questions.size(), 1u);
  EXPECT_EQ(drawn[0].choice.questions[0].prompt, "Which database?");
  EXPECT_EQ(drawn[0].choice.questions[0].options.size(), 2u);
  EXPECT_TRUE(drawn[0].card.interactive);
  EXPECT_NE(view.findChild<QLabel*>("drawn-choice-2"), nullptr);
  auto* pre = view.findChild<QTextBrowser*>("choice-pre-2");
  auto* post = view.findChild<QTextBrowser*>("choice-post-2");
  ASSERT_NE(pre, nullptr);
  ASSERT_NE(post, nullptr);
  EXPECT_EQ(pre->toPlainText().trimmed(), "Intro");
  EXPECT_EQ(post->toPlainText().trimmed(), "Bye");
  EXPECT_EQ(view.findChild<QWidget*>("msg-2"), nullptr);

  // An error reply, or a reply with cards of its own, is never read for a
  // question.
  for (const std::string& text :
       {std::string("{\"error\":{\"message\":\"Which?\\n1. a\\n2. b\"}}"),
        asks + "\n```mirvane-ui\n{\"type\":\"table\",\"columns\":[\"a\"],\"rows\":[]}\n```"}) {
    drawn.clear();
    thread.items = {user("q"), reply(text), turn_end()};
    view.show_thread(thread, ThreadActivity{});
    EXPECT_TRUE(drawn.empty()) << text;
    EXPECT_NE(view.findChild<QWidget*>("msg-1"), nullptr) << text;
  }

  // While the turn runs its replies are plain text.
  drawn.clear();
  thread.items = {user("q"), reply(asks)};
  view.show_thread(thread, busy);
  EXPECT_TRUE(drawn.empty());
  EXPECT_NE(view.findChild<QWidget*>("msg-1"), nullptr);
  EXPECT_EQ(view.findChild<QWidget*>("choice-pre-1"), nullptr);
}

}  // namespace
}  // namespace mirvane::desktop

#include "conversation_view_test.moc"

namespace mirvane::desktop {
namespace {

using namespace testing;

core::ChatItem connect_tool(const std::string& id, const std::string& output) {
  core::ToolItem t;
  t.id = id;
  t.title = "connect_connector";
  t.status = core::ToolStatus::Done;
  t.output = output;
  return core::ChatItem(std::move(t));
}

std::vector<QLabel*> connector_logos(ConversationView& view) {
  const QList<QLabel*> found = view.findChildren<QLabel*>("connector-logo");
  return std::vector<QLabel*>(found.begin(), found.end());
}

// A connector card shows the connector's letter until its avatar is in
// the icon cache; the avatar is fetched once per connector for the panel,
// however many cards and redraws name it, and one that never came (or has
// no address) keeps the letter.
TEST(ConnectorCardLogoTest, TheLetterStandsUntilTheFetchedLogoCame) {
  mirvane::testing::TempHome home;
  mirvane::testing::OffscreenApp app;
  KitContext kit;
  ConversationView view;
  view.set_kit(&kit);
  AgentPanel panel([]() -> const MirrorState* { return nullptr; });
  std::vector<std::pair<std::string, std::string>> fetches;
  std::vector<std::function<void()>> done;
  PanelJobs jobs;
  jobs.runner = [](std::function<void()> job) { job(); };
  jobs.post = [](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f)); };
  jobs.connector_avatar = [&](std::string name, std::string url, std::function<void()> finished) {
    fetches.emplace_back(std::move(name), std::move(url));
    done.push_back(std::move(finished));
  };
  panel.set_jobs(std::move(jobs));
  view.set_lookups(transcript_lookups(panel));
  panel.changed.connect([&view] { view.lookups_changed(); });
  view.resize(800, 900);
  view.show();

  core::Thread thread;
  thread.id = 9;
  thread.items = {
      user("open a ticket"),
      connect_tool("a", R"({"session_id":"s1","connector":"github","title":"GitHub",)"
                        R"("avatar_url":"https://cdn.example/github.svg","connect_url":"https://c.example/s1"})"),
      connect_tool("b", R"({"session_id":"s2","connector":"slack","title":"Slack",)"
                        R"("avatar_url":"https://cdn.example/slack.svg","connect_url":"https://c.example/s2"})"),
      reply("Please connect both."), turn_end(),
      user("again"),
      connect_tool("c", R"({"session_id":"s3","connector":"github","title":"GitHub",)"
                        R"("avatar_url":"https://cdn.example/github.svg","connect_url":"https://c.example/s3"})"),
      connect_tool("d", R"({"session_id":"s4","connector":"linear","title":"Linear",)"
                        R"("connect_url":"https://c.example/s4"})"),
      reply("And these."), turn_end()};
  view.show_thread(thread, ThreadActivity{});
  view.show_thread(thread, ThreadActivity{});
  ASSERT_EQ(connector_logos(view).size(), 4u);
  QStringList letters;
  for (QLabel* logo : connector_logos(view)) {
    EXPECT_EQ(logo->property("logo").toString(), "letter");
    letters << logo->text();
  }
  letters.sort();
  EXPECT_EQ(letters, (QStringList{"G", "G", "L", "S"}));
  // Two fetches: github once for both of its cards, slack; linear has no
  // address to fetch.
  ASSERT_EQ(fetches.size(), 2u);
  EXPECT_EQ(fetches[0], (std::pair<std::string, std::string>{"github", "https://cdn.example/github.svg"}));
  EXPECT_EQ(fetches[1], (std::pair<std::string, std::string>{"slack", "https://cdn.example/slack.svg"}));

  // GitHub's logo arrives in the cache; what came for Slack is no picture.
  const std::optional<std::filesystem::path> icon = core::pelluro::pelluro_icon_path("github");
  ASSERT_TRUE(icon.has_value());
  std::filesystem::create_directories(icon->parent_path());
  std::ofstream(*icon) << R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                          R"(<circle cx="12" cy="12" r="10" fill="currentColor"/></svg>)";
  std::ofstream(*core::pelluro::pelluro_icon_path("slack")) << "\x89PNG not a picture at all";
  done[1]();
  done[0]();
  auto icons = [&] {
    int n = 0;
    for (QLabel* logo : connector_logos(view)) n += logo->property("logo").toString() == "icon";
    return n;
  };
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return icons() == 2; }));
  for (QLabel* logo : connector_logos(view)) {
    if (logo->property("logo").toString() == "icon") EXPECT_FALSE(logo->pixmap().isNull());
    else EXPECT_TRUE(logo->text() == "S" || logo->text() == "L") << logo->text().toStdString();
  }
  view.show_thread(thread, ThreadActivity{});
  EXPECT_EQ(fetches.size(), 2u);
}

// A turn's "Worked for" header painted from its kept picture still opens
// the turn's work on a real click, and stands on the list's background
// after only that colour changes (the rows are not made again for it).
TEST_F(ConversationViewTest, WorkedHeaderFromItsPictureClicksAndFollowsTheBackground) {
  thread.items = {user("q"), tool("git status"), reply("done"), turn_end(4000)};
  view.show_thread(thread, ThreadActivity{});
  auto* worked = view.findChild<PicturePushButton*>("worked-1");
  ASSERT_NE(worked, nullptr);
  auto* list = view.findChild<VirtualList*>();
  ASSERT_NE(list, nullptr);
  // Painted until it paints from its picture (the window's activation,
  // which comes when it likes, is a change of what it draws).
  const auto pictured = [&] { return testing::paint_until_pictured(view, [&] { return worked->picture_valid(); }); };
  ASSERT_TRUE(pictured());
  // The header's right end is bare background, past its label and chevron.
  const auto ground_at_end = [&] {
    const QImage shot = view.grab().toImage();
    const QPoint end = worked->mapTo(&view, QPoint(worked->width() - 2, worked->height() / 2));
    return QColor(shot.pixel(end));
  };
  const QColor base = list->viewport()->palette().color(list->viewport()->backgroundRole());
  EXPECT_EQ(ground_at_end(), base);
  QPalette p = view.palette();
  p.setColor(QPalette::Base, QColor(40, 90, 40));
  view.setPalette(p);
  ASSERT_EQ(view.findChild<PicturePushButton*>("worked-1"), worked) << "the rows were made again";
  EXPECT_EQ(ground_at_end(), QColor(40, 90, 40));
  ASSERT_TRUE(pictured());
  EXPECT_EQ(ground_at_end(), QColor(40, 90, 40));

  QTest::mouseClick(worked, Qt::LeftButton, {}, QPoint(10, worked->height() / 2));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return view.findChild<QWidget*>("tool-1") || view.findChild<QWidget*>("tool-group-1"); }, 60000));
}

// A finished turn's copy button painted from its kept picture still draws
// the pointer's hover, copies the answer on a real click and then shows
// that it copied, never its picture from before; the turn's "Thought"
// header paints from its own, reads as its text and still opens on a click.
TEST_F(ConversationViewTest, TurnButtonsFromTheirPicturesHoverClickAndShowTheirState) {
  thread.items = {user("q"), thinking("hm"), tool("git status"), reply("The answer"), turn_end(4000)};
  view.show_thread(thread, ThreadActivity{});
  view.activateWindow();
  const auto button_shot = [&](QWidget* button) {
    return view.grab().toImage().copy(QRect(button->mapTo(&view, QPoint(0, 0)), button->size()));
  };
  auto* copy = view.findChild<PictureToolButton*>("copy-answer-3");
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(testing::paint_until_pictured(view, [&] { return copy->picture_valid(); }));
  const QImage at_rest = button_shot(copy);
  QTest::mouseMove(copy, QPoint(copy->width() / 2, copy->height() / 2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return copy->underMouse(); }, 60000));
  EXPECT_NE(button_shot(copy), at_rest) << "the hover is not drawn";
  QTest::mouseClick(copy, Qt::LeftButton, {}, QPoint(copy->width() / 2, copy->height() / 2));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "The answer");
  copy = view.findChild<PictureToolButton*>("copy-answer-3");
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->property("copied").toBool());
  QTest::mouseMove(&view, QPoint(1, 1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !copy->underMouse(); }, 60000));
  ASSERT_TRUE(testing::paint_until_pictured(view, [&] { return copy->picture_valid(); }));
  EXPECT_NE(button_shot(copy), at_rest) << "the copied mark is not drawn";

  // The work opens, and its "Thought" header is pictured as the "Worked
  // for" one is.
  auto* worked = view.findChild<PicturePushButton*>("worked-1");
  ASSERT_NE(worked, nullptr);
  QTest::mouseClick(worked, Qt::LeftButton, {}, QPoint(10, worked->height() / 2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.findChild<PicturePushButton*>("thinking-1") != nullptr; }, 60000));
  auto* thought = view.findChild<PicturePushButton*>("thinking-1");
  ASSERT_TRUE(testing::paint_until_pictured(view, [&] { return thought->picture_valid(); }));
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(thought);
  ASSERT_NE(face, nullptr);
  EXPECT_TRUE(face->text(QAccessible::Name).startsWith(QStringLiteral("Thought")));
  QTest::mouseClick(thought, Qt::LeftButton, {}, QPoint(10, thought->height() / 2));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        auto* open = view.findChild<PicturePushButton*>("thinking-1");
        return open && !open->text().contains(QStringLiteral("hm"));
      },
      60000))
      << "the thought did not open";
}

// A reply's code block paints its frame from a kept picture on the list's
// background: the view draws what it drew while the block painted
// directly, and after only the list's colour changes (the rows are not
// made again for it) the block stands on the new colour.
TEST_F(ConversationViewTest, ReplyCodeBlockFramePicturedOnTheListsBackground) {
  thread.items = {user("q"), reply("Here:\n\n```sh\nls -la\n```\n"), turn_end(4000)};
  view.show_thread(thread, ThreadActivity{});
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  auto* block = view.findChild<CodeBlockWidget*>();
  ASSERT_NE(block, nullptr);
  const auto block_shot = [&] {
    return view.grab().toImage().copy(QRect(block->mapTo(&view, QPoint(0, 0)), block->size()));
  };
  const QImage direct = block_shot();
  ASSERT_FALSE(block->frame_picture_valid());
  const auto pictured = [&] { return testing::paint_until_pictured(view, [&] { return block->frame_picture_valid(); }); };
  ASSERT_TRUE(pictured());
  EXPECT_EQ(block_shot(), direct);
  // Left of the frame's top left corner, where the list's background shows
  // through its rounding.
  const auto corner = [&] {
    return QColor(view.grab().toImage().pixel(block->mapTo(&view, QPoint(0, 0))));
  };
  const QColor before = corner();
  QPalette p = view.palette();
  p.setColor(QPalette::Base, QColor(40, 90, 40));
  view.setPalette(p);
  ASSERT_EQ(view.findChild<CodeBlockWidget*>(), block) << "the rows were made again";
  const QColor now = corner();
  EXPECT_NE(now, before);
  ASSERT_TRUE(pictured());
  EXPECT_EQ(corner(), now);
}

}  // namespace
}  // namespace mirvane::desktop
