/*
 * Checks how replies turn into text views and code blocks, mostly through a whole
 * `ConversationView` that is shown a thread, and once by calling `reply_markdown` directly. The
 * helpers read a block's label, tooltip and colouring from its child widgets, so the tests depend
 * on those object names. The first test also follows the copy mark through a redraw and into
 * another thread.
 */
#include "desktop/conversation/reply_markdown.h"

#include "desktop/conversation/conversation_testing.h"
#include "desktop/conversation/conversation_view.h"
#include "offscreen_app.h"
#include "shots.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using namespace testing;

// "none" means that the label is missing, which differs from the "text" a fence without a language
// is expected to show.
QString language_of(CodeBlockWidget* block) {
  auto* label = block->findChild<QLabel*>("code-block-language");
  return label ? label->text() : QString("none");
}

// The tooltip text is carried in the object name: the prefix "button-tooltip:" is 15 characters
// long, so "button-tooltip:Copied" gives "Copied". Zero or several matches give "none", so a
// doubled button fails the test as well.
QString tooltip_of(CodeBlockWidget* block) {
  const auto found = block->findChildren<QWidget*>(QRegularExpression("^button-tooltip:"));
  return found.size() == 1 ? found.front()->objectName().mid(15) : QString("none");
}

// Reads the format ranges laid over the first line's layout rather than the document's own
// character formats. A range counts when it starts at character 0 and sets a foreground colour.
bool first_word_coloured(CodeBlockWidget* block) {
  for (const auto& r : block->body()->document()->firstBlock().layout()->formats())
    if (r.start == 0 && r.format.hasProperty(QTextFormat::ForegroundBrush)) return true;
  return false;
}

// The search goes through all levels below `w`; the tests index the result in the order of the
// reply's blocks.
std::vector<CodeBlockWidget*> blocks_in(QWidget* w) {
  const auto found = w->findChildren<CodeBlockWidget*>();
  return {found.begin(), found.end()};
}

TEST(ReplyCodeBlocks, ARepliesFencedCodeShowsInCodeBlocksThatCopyTheirCode) {
  mirvane::testing::OffscreenApp app;
  ConversationView view;
  view.resize(800, 600);
  view.show();
  core::Thread thread;
  thread.id = 4;
  // The user's message is item 0 and the reply item 1, hence the row name "msg-1" looked up below.
  thread.items = {user("how?"),
                  reply("Build it:\n\n```rust\nfn main() {}\n```\n\nthen list:\n\n```\nls -la\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"),
                  turn_end()};
  view.show_thread(thread, ThreadActivity{});
  QWidget* msg = view.findChild<QWidget*>("msg-1");
  ASSERT_NE(msg, nullptr);
  std::vector<CodeBlockWidget*> blocks = blocks_in(msg);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(language_of(blocks[0]), "rust");
  EXPECT_EQ(blocks[0]->body()->toPlainText(), "fn main() {}");
  EXPECT_TRUE(first_word_coloured(blocks[0]));
  EXPECT_EQ(language_of(blocks[1]), "text");
  EXPECT_FALSE(first_word_coloured(blocks[1]));
  // The text around the blocks stays rendered Markdown, in order.
  QStringList texts;
  // A code block's body is found by this search too, so views whose parent is a code block are
  // left out. The table counts as text, which makes three.
  for (QTextBrowser* t : msg->findChildren<QTextBrowser*>())
    if (!qobject_cast<CodeBlockWidget*>(t->parentWidget())) texts << t->toPlainText().trimmed();
  ASSERT_EQ(texts.size(), 3);
  EXPECT_EQ(texts[0], "Build it:");
  EXPECT_EQ(texts[1], "then list:");
  EXPECT_TRUE(texts[2].contains("1")) << texts[2].toStdString();

  mirvane::testing::save_shot(&view, "reply-code-blocks");

  // Copying the second block, not the first, shows that the mark belongs to a block's position and
  // not to the reply as a whole.
  QTest::mouseClick(blocks[1]->copy_button(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "ls -la");
  EXPECT_EQ(tooltip_of(blocks[1]), "Copied");
  EXPECT_EQ(tooltip_of(blocks[0]), "Copy");

  // Drawn again (the next delta of the thread), the copied block keeps its
  // mark and the other block does not gain one.
  thread.items.push_back(user("and?"));
  view.show_thread(thread, ThreadActivity{});
  // Looked up again, since the redraw may have replaced the widgets that the old pointers name.
  blocks = blocks_in(view.findChild<QWidget*>("msg-1"));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(tooltip_of(blocks[0]), "Copy");
  EXPECT_EQ(tooltip_of(blocks[1]), "Copied");

  // The same reply in another thread is another block with its own state.
  core::Thread other = thread;
  // The id is the sole difference between the two threads, so a mark that vanishes here proves
  // that the thread is part of the state's key.
  other.id = 5;
  view.show_thread(other, ThreadActivity{});
  blocks = blocks_in(view.findChild<QWidget*>("msg-1"));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(tooltip_of(blocks[1]), "Copy");
}

// A reply's bidirectional controls show as escapes in its prose and its
// code (what is copied too); its lines and other characters stay.
TEST(ReplyCodeBlocks, BidiControlsShowInProseAndCode) {
  mirvane::testing::OffscreenApp app;
  ConversationView view;
  view.resize(800, 600);
  view.show();
  core::Thread thread;
  thread.id = 6;
  // The prose mixes a pair of isolate controls with Hebrew letters: the controls must turn into
  // escapes while the letters stay. The code hides an override after the "#".
  thread.items = {user("which?"),
                  reply("Run \u2066this\u2069 \u05E9\u05DC\u05D5\u05DD:\n\n```sh\ncat ~/.bashrc #\u202E;ls\n```\n"),
                  turn_end()};
  view.show_thread(thread, ThreadActivity{});
  QWidget* msg = view.findChild<QWidget*>("msg-1");
  ASSERT_NE(msg, nullptr);
  std::vector<CodeBlockWidget*> blocks = blocks_in(msg);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0]->body()->toPlainText().toStdString(), "cat ~/.bashrc #\\u202e;ls");
  QTest::mouseClick(blocks[0]->copy_button(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "cat ~/.bashrc #\\u202e;ls");
  QStringList texts;
  for (QTextBrowser* t : msg->findChildren<QTextBrowser*>())
    if (!qobject_cast<CodeBlockWidget*>(t->parentWidget())) texts << t->toPlainText().trimmed();
  ASSERT_EQ(texts.size(), 1);
  EXPECT_EQ(texts[0].toStdString(), "Run \\u2066this\\u2069 \u05E9\u05DC\u05D5\u05DD:");
}

TEST(ReplyCodeBlocks, TextWithoutFencedBlocksIsOneTextView) {
  mirvane::testing::OffscreenApp app;
  // The caches and the theme are declared before `parent`, so reverse destruction removes the
  // widgets before the things they draw with.
  SvgRenderCache renders;
  CodeBlockStates states;
  const BuiltTheme theme = build_theme("codex", false, Typography{});
  QWidget parent;
  // Code inside a list stays in the list's text.
  QWidget* w = reply_markdown("see `code`\n\n- step\n\n  ```sh\n  make\n  ```\n", "msg-3", "k",
                              {&renders, &states, &theme}, [](const QString&) {}, &parent);
  // The returned widget must itself be the text view that carries the name, not a column around
  // one.
  auto* text = qobject_cast<QTextBrowser*>(w);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->objectName(), "msg-3");
  EXPECT_TRUE(text->toPlainText().contains("make"));
  EXPECT_TRUE(blocks_in(w).empty());
}

}  // namespace
}  // namespace mirvane::desktop
