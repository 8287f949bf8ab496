/*
 * Exercises the highlighter through a shown editor: which languages have a grammar, how captures
 * turn into colours and italics, how an edit in one block restyles another, and that blocks out of
 * view stay plain. Each test fills the editor before it creates the highlighter, then pumps the
 * event loop until parsed() holds, and only then reads styles. The styles are read from the block
 * layouts, where QSyntaxHighlighter puts its formats, and not from the document's own character
 * formats.
 */
#include "desktop/editor/syntax_highlighter.h"

#include "desktop/editor/code_editor.h"
#include "eventually.h"
#include "offscreen_app.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// Runs the job on the calling thread before returning, so no worker thread adds its timing to the
// tests.
BlockingRunner at_once() {
  return [](std::function<void()> job) { job(); };
}

// Processes pending events before each look at `done`: work queued on this thread could not run
// while a test merely waited.
bool pump_until(const std::function<bool()>& done) {
  return testing::eventually([&] {
    QApplication::processEvents();
    return done();
  });
}

// The colour of the character at `column` of block `row`; none unstyled.
std::optional<QColor> colour_at(const CodeEditor& e, int row, int column) {
  const QTextBlock b = e.document()->findBlockByNumber(row);
  // The first range that covers the column and sets a foreground wins; one without a foreground is
  // passed over. The end is exclusive: start 0 with length 2 covers columns 0 and 1.
  for (const auto& r : b.layout()->formats())
    if (column >= r.start && column < r.start + r.length && r.format.hasProperty(QTextFormat::ForegroundBrush))
      return r.format.foreground().color();
  return std::nullopt;
}

// Stops at the first range over the column, whether or not it sets a colour. False also stands for
// an unstyled character.
bool italic_at(const CodeEditor& e, int row, int column) {
  const QTextBlock b = e.document()->findBlockByNumber(row);
  for (const auto& r : b.layout()->formats())
    if (column >= r.start && column < r.start + r.length) return r.format.fontItalic();
  return false;
}

TEST(SyntaxHighlighter, GrammarsAndCapturesColourTheText) {
  testing::OffscreenApp app;
  EXPECT_TRUE(SyntaxHighlighter::has_grammar("rust"));
  EXPECT_TRUE(SyntaxHighlighter::has_grammar("cpp"));
  EXPECT_TRUE(SyntaxHighlighter::has_grammar("c"));
  EXPECT_FALSE(SyntaxHighlighter::has_grammar("text"));

  CodeEditor editor;
  editor.resize(600, 400);
  editor.show();
  int edits = 0;
  // Connected before the text is set, so the zero expected at the end covers loading the text as
  // well as styling it.
  QObject::connect(&editor, &CodeEditor::edited, [&] { ++edits; });
  editor.set_text_keeping_cursor("fn main() {\n    let s = \"hi\"; // note\n}\n");
  auto* h = new SyntaxHighlighter(&editor, "rust", at_once());
  ASSERT_TRUE(pump_until([&] { return h->parsed(); }));
  // parsed() only tells that a tree is in place; this round lets styling that is still queued run
  // before the formats are read.
  QApplication::processEvents();
  const auto keyword = colour_at(editor, 0, 0);
  ASSERT_TRUE(keyword);                                // "fn"
  EXPECT_TRUE(colour_at(editor, 0, 3));                // "main"
  EXPECT_NE(colour_at(editor, 0, 3), keyword);
  // Four spaces of indent put `let` at column 4, the opening quote at 12 and `h` at 13. The
  // comment starts at 18, so column 20 is inside it.
  EXPECT_TRUE(colour_at(editor, 1, 13));               // the string
  EXPECT_TRUE(italic_at(editor, 1, 20));               // the comment
  EXPECT_EQ(edits, 0);                                 // styling is no edit
}

// Every language the file table names that has a grammar: its queries load
// against it, and a keyword, a string and a comment of a small sample are
// styled apart from plain text.
TEST(SyntaxHighlighter, EachGrammarColoursKeywordsStringsAndComments) {
  testing::OffscreenApp app;
  struct Row {
    const char* language;
    const char* text;
    int keyword;  // column on line 0, or -1
    int string;   // column on line 1
    int comment;  // column on line 2, or -1
  };
  // A column of -1 skips that check. The json keyword is `true`, which starts at column 6 of its
  // line, so 7 falls inside the word.
  const Row rows[] = {
      {"python", "def f():\n    s = 'hi'\n# note\n", 0, 9, 0},
      {"javascript", "const a = 1;\nlet s = \"hi\";\n// note\n", 0, 9, 0},
      {"typescript", "const a: number = 1;\nlet s = \"hi\";\n// note\n", 0, 9, 0},
      {"tsx", "const a = <div/>;\nlet s = \"hi\";\n// note\n", 0, 9, 0},
      {"go", "package main\nvar s = \"hi\"\n// note\n", 0, 9, 0},
      {"bash", "if true; then :; fi\necho \"hi\"\n# note\n", 0, 6, 0},
      {"java", "class A {}\nString s = \"hi\";\n// note\n", 0, 12, 0},
      {"json", "{\"a\": true,\n \"b\": \"hi\"}\n\n", 7, 7, -1},
      {"css", "a { color: red; }\n/* note */\n/* note */\n", -1, -1, 0},
      {"html", "<p>x</p>\n<a href=\"hi\"></a>\n<!-- note -->\n", -1, 9, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.language);
    // The constructor requires a grammar, so a language without one has to stop the test here.
    ASSERT_TRUE(SyntaxHighlighter::has_grammar(r.language));
    CodeEditor editor;
    editor.resize(600, 400);
    editor.show();
    editor.set_text_keeping_cursor(QString::fromUtf8(r.text));
    auto* h = new SyntaxHighlighter(&editor, r.language, at_once());
    ASSERT_TRUE(pump_until([&] { return h->parsed(); }));
    QApplication::processEvents();
    if (r.keyword >= 0) {
      EXPECT_TRUE(colour_at(editor, 0, r.keyword));
    }
    if (r.string >= 0) {
      EXPECT_TRUE(colour_at(editor, 1, r.string));
    }
    if (r.comment >= 0) {
      EXPECT_TRUE(italic_at(editor, 2, r.comment));
    }
  }
}

TEST(SyntaxHighlighter, EditsReparseAndRestyleLaterBlocks) {
  testing::OffscreenApp app;
  CodeEditor editor;
  editor.resize(600, 400);
  editor.show();
  editor.set_text_keeping_cursor("a();\nb();\n*/ c();\n");
  auto* h = new SyntaxHighlighter(&editor, "cpp", at_once());
  ASSERT_TRUE(pump_until([&] { return h->parsed(); }));
  EXPECT_FALSE(italic_at(editor, 1, 0));
  QTextCursor c(editor.document());
  c.insertText("/*");
  // The block between, not edited itself, becomes a comment.
  EXPECT_TRUE(pump_until([&] { return italic_at(editor, 1, 0); }));
  c.movePosition(QTextCursor::Start);
  // Taking away just the `/` leaves `*a();`, which opens no comment, so block 1 has to lose its
  // italics.
  c.deleteChar();
  EXPECT_TRUE(pump_until([&] { return !italic_at(editor, 1, 0); }));
}

TEST(SyntaxHighlighter, OnlyBlocksInViewAreStyled) {
  testing::OffscreenApp app;
  CodeEditor editor;
  editor.resize(600, 300);
  editor.show();
  QString text;
  for (int i = 0; i < 3000; ++i) text += QStringLiteral("int v%1 = %1;\n").arg(i);
  editor.set_text_keeping_cursor(text);
  auto* h = new SyntaxHighlighter(&editor, "cpp", at_once());
  ASSERT_TRUE(pump_until([&] { return h->parsed(); }));
  QApplication::processEvents();
  EXPECT_TRUE(colour_at(editor, 0, 0));
  EXPECT_FALSE(colour_at(editor, 2500, 0));
  // The value is meant as a block number: 2490 puts block 2500 ten rows below the top, within the
  // view.
  editor.verticalScrollBar()->setValue(2490);
  EXPECT_TRUE(pump_until([&] { return colour_at(editor, 2500, 0).has_value(); }));
}

}  // namespace
}  // namespace mirvane::desktop
