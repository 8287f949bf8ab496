/*
 * Checks what a QTextDocument holds after Markdown is rendered into it, and the plain values
 * returned by the functions that cut out code blocks, list links and judge a click. The rendering
 * tests share a fixture and read the result back through Qt: plain text, blocks, anchors, line
 * positions and painted pixels. Those that measure or paint set a text width first, since
 * positions depend on it. The other tests need no fixture and compare return values with expected
 * ones.
 */
#include "desktop/kit/markdown_document.h"

#include "offscreen_app.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextTable>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// Every anchor of the document as (text, href).
std::vector<std::pair<QString, QString>> anchors(const QTextDocument& doc) {
  // A fragment is a stretch of one character format, so a link whose text mixes formats would give
  // several entries with the same href.
  std::vector<std::pair<QString, QString>> out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (f.charFormat().isAnchor()) out.emplace_back(f.text(), f.charFormat().anchorHref());
    }
  }
  return out;
}

class MarkdownDocumentTest : public ::testing::Test {
 protected:
  // Declared before `doc`, so the application exists before the document is built and outlives it;
  // fonts and layout depend on it.
  testing::OffscreenApp app;
  QTextDocument doc;
};

TEST_F(MarkdownDocumentTest, BlocksAndInlinesBecomeText) {
  fill_markdown_document(doc, "# Title\n\nSome *em* and **strong** `code`.\n\n- one\n- two\n\n"
                              "```cpp\nint x;\n```\n");
  EXPECT_EQ(doc.toPlainText(), "Title\nSome em and strong code.\none\ntwo\nint x;");
  QTextBlock code = doc.lastBlock();
  // Any one of three signs of code passes: a fixed-pitch block format, a fixed-pitch font on the
  // first fragment, or lines that may not wrap.
  EXPECT_TRUE(code.charFormat().fontFixedPitch() ||
              code.begin().fragment().charFormat().font().fixedPitch() ||
              code.blockFormat().nonBreakableLines());
  // The title is block 0 and the paragraph block 1, so the items are blocks 2 and 3. Sharing one
  // QTextList shows they form a single list, not two lists of one item.
  const QTextBlock one = doc.findBlockByNumber(2);
  ASSERT_NE(one.textList(), nullptr);
  EXPECT_EQ(one.textList(), doc.findBlockByNumber(3).textList());
}

// The space between the ink of block `a`'s last line and block `b`'s
// first line, as laid out at 400 px.
qreal gap_between(QTextDocument& doc, int a, int b) {
  doc.setTextWidth(400);
  doc.documentLayout()->documentSize();  // lays the document out
  const QTextBlock first = doc.findBlockByNumber(a);
  const QTextBlock second = doc.findBlockByNumber(b);
  const QTextLayout* la = first.layout();
  const QTextLayout* lb = second.layout();
  const QTextLine last = la->lineAt(la->lineCount() - 1);
  // A line's y counts from its layout's position, so the two are added to get document
  // coordinates. With `a` at 10 and its last line at 16 and 16 high, the line ends at 42; a `b`
  // whose first line starts at 50 gives a gap of 8.
  return (lb->position().y() + lb->lineAt(0).y()) - (la->position().y() + last.y() + last.height());
}

TEST_F(MarkdownDocumentTest, BlocksKeepOneGapAndCodeLinesAndTightItemsStandTogether) {
  // Blocks: 0 "Intro.", 1 "More.", 2-3 the code lines, 4 "After.",
  // 5-6 a tight list, 7 "x", 8-9 a loose list, 10 heading, 11 text.
  fill_markdown_document(doc, "Intro.\n\nMore.\n```sh\nmake\nmake test\n```\nAfter.\n\n- a\n- b\n\n"
                              "x\n\n1. Loose one\n\n2. Loose two\n\n## Heading\n\nText.");
  // Stops here if the block numbering shifts, as the pairs below would then measure the wrong
  // neighbours.
  ASSERT_EQ(doc.findBlockByNumber(2).text(), "make");
  ASSERT_EQ(doc.findBlockByNumber(4).text(), "After.");
  ASSERT_EQ(doc.findBlockByNumber(5).text(), "a");
  // This gap is the yardstick for the pairs below. It has to exceed 4 px so that "gap" and "no
  // gap" stay apart under the 0.5 px tolerance.
  const qreal paragraphs = gap_between(doc, 0, 1);
  EXPECT_GT(paragraphs, 4.0);
  struct Case {
    int a, b;
    bool gap;
  };
  // Only the two code lines (2, 3) and the two tight items (5, 6) touch; the loose items (8, 9)
  // stand as far apart as paragraphs.
  for (const Case c : {Case{1, 2, true}, Case{2, 3, false}, Case{3, 4, true}, Case{4, 5, true},
                       Case{5, 6, false}, Case{6, 7, true}, Case{7, 8, true}, Case{8, 9, true},
                       Case{9, 10, true}, Case{10, 11, true}}) {
    SCOPED_TRACE(doc.findBlockByNumber(c.a).text().toStdString() + " / " +
                 doc.findBlockByNumber(c.b).text().toStdString());
    EXPECT_NEAR(gap_between(doc, c.a, c.b), c.gap ? paragraphs : 0.0, 0.5);
  }
}

TEST_F(MarkdownDocumentTest, RawHtmlStaysLiteralAndImagesAreOnlyLinks) {
  fill_markdown_document(doc, "<img src=\"http://t/x.png\">\n\nhi <b>x</b> ![alt](http://t/y.png)\n");
  EXPECT_EQ(doc.toPlainText(), "<img src=\"http://t/x.png\">\nhi <b>x</b> alt");
  const auto links = anchors(doc);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].second, "http://t/y.png");
  // Nothing was loaded into the document's resources.
  EXPECT_TRUE(doc.resource(QTextDocument::ImageResource, QUrl("http://t/y.png")).isNull());
}

TEST_F(MarkdownDocumentTest, TablesAndDeepNestingAreDrawnSafely) {
  fill_markdown_document(doc, "| a | b |\n|---|---|\n| 1 | 2 |\n");
  QTextCursor c(&doc);
  // The cursor starts in the block before the table; one step takes it into the first cell, where
  // currentTable() finds the table.
  c.movePosition(QTextCursor::NextBlock);
  QTextTable* table = c.currentTable();
  ASSERT_NE(table, nullptr);
  // The header counts as a row and the delimiter line does not, so three source lines give two
  // rows.
  EXPECT_EQ(table->rows(), 2);
  EXPECT_EQ(table->columns(), 2);

  // 5000 nested quotes must neither exhaust the stack nor lose the innermost text.
  const std::string deep = std::string(5000, '>') + " bottom\n";
  fill_markdown_document(doc, deep);
  EXPECT_TRUE(doc.toPlainText().contains("bottom"));
}

// The runs of drawn (dark) pixels along row `y` of `image`, as widths.
std::vector<int> dark_runs(const QImage& image, int y) {
  // A light pixel closes the current run: dark, dark, light, dark gives {2, 1}.
  std::vector<int> runs;
  int run = 0;
  for (int x = 0; x < image.width(); ++x) {
    if (qGray(image.pixel(x, y)) < 200) {
      ++run;
    } else if (run > 0) {
      runs.push_back(run);
      run = 0;
    }
  }
  // A run that reaches the right edge has no light pixel after it to close it.
  if (run > 0) runs.push_back(run);
  return runs;
}

TEST_F(MarkdownDocumentTest, NeighbouringTableCellsShareOneBorderLine) {
  fill_markdown_document(doc, "| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n");
  doc.setTextWidth(400);
  QTextCursor c(&doc);
  c.movePosition(QTextCursor::NextBlock);
  QTextTable* table = c.currentTable();
  ASSERT_NE(table, nullptr);
  // The 4 spare pixels keep the right and bottom borders inside the picture.
  QImage image(doc.size().toSize() + QSize(4, 4), QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The inner scope ends the painter before the pixels are read.
    QPainter painter(&image);
    doc.drawContents(&painter);
  }
  // The table's top line, then a row through the first cells' top
  // padding, above their text: only the vertical borders cross it, one
  // line each, four for three columns.
  int top = 0;
  while (top < image.height() && (dark_runs(image, top).empty() || dark_runs(image, top).front() < 40)) ++top;
  // If no row starts with a run of 40 px or more, `top` equals the height, and reading row `top +
  // 1` would leave the image.
  ASSERT_LT(top + 1, image.height());
  // Borders drawn separately for each cell would show here as wider or additional runs.
  EXPECT_EQ(dark_runs(image, top + 1), std::vector<int>(4, 1));
}

TEST(MarkdownPieces, FencedBlocksOnTheirOwnAreCutOutInOrder) {
  using P = MarkdownPiece;
  struct Case {
    const char* markdown;
    std::vector<P> pieces;
  };
  // Only "rust" is kept of "rust title=x", and a fence with no info string gives nullopt, not an
  // empty string. Blank lines inside code stay, while the one between two fences yields no piece.
  const Case cases[] = {
      {"no code here, `inline` only\n", {P{false, "no code here, `inline` only\n", {}}}},
      {"Run:\n\n```rust title=x\nfn main() {}\n```\nThen **more**.\n",
       {P{false, "Run:\n\n", {}}, P{true, "fn main() {}", "rust"}, P{false, "Then **more**.\n", {}}}},
      {"```\nls -la\n\necho\n```\n\n~~~py\nx = 1\n~~~",
       {P{true, "ls -la\n\necho", std::nullopt}, P{true, "x = 1", "py"}}},
      // Never closed: the block runs to the end.
      {"see\n```sh\nmake\n", {P{false, "see\n", {}}, P{true, "make", "sh"}}},
      // Inside a list or quote, and indented code: left in the text.
      {"- item\n\n  ```c\n  int x;\n  ```\n", {P{false, "- item\n\n  ```c\n  int x;\n  ```\n", {}}}},
      {"> ```\n> q\n> ```\n", {P{false, "> ```\n> q\n> ```\n", {}}}},
      {"    indented\n", {P{false, "    indented\n", {}}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markdown);
    EXPECT_EQ(markdown_pieces(c.markdown), c.pieces);
  }
}

TEST(LinkAction, SchemesDecideWhatAClickDoes) {
  struct Case {
    const char* url;
    LinkAction want;
  };
  // QUrl lower-cases the scheme as it parses, so "HTTP" is judged like "http".
  const Case cases[] = {
      {"https://x.org", LinkAction::Open},   {"HTTP://x.org", LinkAction::Open},
      {"mailto:a@b.c", LinkAction::Open},    {"javascript:alert(1)", LinkAction::Refuse},
      {"data:text/html,x", LinkAction::Refuse}, {"about:blank", LinkAction::Refuse},
      {"vscode://open", LinkAction::Ask},    {"ssh://host", LinkAction::Ask},
  };
  for (const Case& c : cases) EXPECT_EQ(link_action(QUrl(c.url)), c.want) << c.url;
}

TEST(MarkdownLinks, LinksAndImagesInDocumentOrder) {
  // A link is listed before the image inside its text, so outer.pdf precedes in.png. The code span
  // and the raw HTML anchor add nothing.
  const std::vector<MarkdownLink> links = markdown_links(
      "See [the report](docs/report.md) and ![chart](chart.png).\n\n"
      "> [![inner](in.png)](outer.pdf)\n\n"
      "| a |\n|---|\n| [cell](cell.md) |\n\n"
      "`[code](no.md)` <a href=\"html.md\">x</a>\n");
  EXPECT_EQ(links, (std::vector<MarkdownLink>{{false, "docs/report.md"},
                                               {true, "chart.png"},
                                               {false, "outer.pdf"},
                                               {true, "in.png"},
                                               {false, "cell.md"}}));
  // Deep nesting is walked without recursion.
  EXPECT_EQ(markdown_links(std::string(10000, '>') + " [x](deep.md)").size(), 1u);
}

}  // namespace
}  // namespace mirvane::desktop
