/*
 * Pins down the HTML conversion, the escaping, the counting and the cutting of long texts with
 * exact expected outputs. The conversion tests run a table of Markdown and HTML pairs through
 * `html`. The cutting tests build texts just at or just over a limit and compare the pieces that
 * `chunks` returns, mostly by exact content and length. Many expected numbers come from the body
 * limits of 3,492 characters and 4,088 units, which apply once a text has to be cut, while an
 * uncut text may fill 3,500 and 4,096. A change to those constants therefore means recomputing the
 * literals here.
 */
#include "jovix/pkg/telegram/format.h"

#include <gtest/gtest.h>

namespace jovix::telegram {
namespace {

// All three rule cases expect this same line, whichever marker the Markdown used.
const std::string kRule = "──────────";

TEST(TelegramHtml, ConvertsLinesAndInlineMarkdown) {
  struct Case {
    std::string name, markdown, html;
  };
  // Several rows are near misses that must come out as plain text: seven hashes, a blank before
  // the hash, two hyphens, single stars, a link with another scheme. They guard against a looser
  // match as much as the other rows guard the conversion.
  const std::vector<Case> cases = {
      {"plain text is only escaped", "a & b < c > d \"q\" 'x'\nnext",
       "a &amp; b &lt; c &gt; d \"q\" 'x'\nnext"},
      {"trailing line feed kept", "a\n", "a\n"},
      {"empty", "", ""},
      {"heading", "# Title **b**", "<b>Title <b>b</b></b>"},
      {"six hashes", "###### six", "<b>six</b>"},
      {"seven hashes", "####### seven", "####### seven"},
      {"blank before hash", " # not", " # not"},
      {"hash without blank", "#tag", "#tag"},
      {"bullet", "  - item", "  • item"},
      {"star and plus bullets", "* a\n+ b", "• a\n• b"},
      {"numbered line", "1. one", "1. one"},
      {"quote", "> said", "&gt; said"},
      {"rule of stars", "***", kRule},
      {"rule of spaced hyphens", "- - -", kRule},
      {"rule of underscores", " ___ ", kRule},
      {"two hyphens are no rule", "--", "--"},
      {"bold both ways", "**a** and __b__", "<b>a</b> and <b>b</b>"},
      {"single stars stay", "*a* _b_", "*a* _b_"},
      {"strike", "~~gone~~", "<s>gone</s>"},
      {"code escaped once", "use `a<b && c` now", "use <code>a&lt;b &amp;&amp; c</code> now"},
      {"code shields markdown", "`**x**` **y**", "<code>**x**</code> <b>y</b>"},
      {"code inside bold", "**`x`**", "<b><code>x</code></b>"},
      {"two code spans", "`a` `b`", "<code>a</code> <code>b</code>"},
      {"empty backticks", "``", "``"},
      {"link", "[site](https://e.com/a?b=1&c=2)",
       "<a href=\"https://e.com/a?b=1&amp;c=2\">site</a>"},
      {"quote in link address", "[q](http://e.com/\"x)", "<a href=\"http://e.com/&quot;x\">q</a>"},
      {"other scheme", "[x](javascript:alert(1))", "[x](javascript:alert(1))"},
      {"link ends at blank", "[x](http://a b)", "[x](http://a b)"},
      {"code in link label", "[`a<`](http://e.com)", "<a href=\"http://e.com\"><code>a&lt;</code></a>"},
      {"fence with language",
       "before\n```python\nif a < b:\n    pass\n```\nafter",
       "before\n\n<pre>if a &lt; b:\n    pass</pre>\nafter"},
      {"fence at the end", "```\nx\n```", "\n<pre>x</pre>"},
      {"unclosed fence", "text\n```\n**x** & y", "text\n\n<pre>**x** &amp; y</pre>"},
      {"indented fence", "  ```\n# raw\n  ```", "\n<pre># raw</pre>"},
      {"two backticks are no fence", "``\nx", "``\nx"},
      {"multi-byte text", "**héllo** • 世界 `ü<`", "<b>héllo</b> • 世界 <code>ü&lt;</code>"},
  };
  // The row's name is printed on a failure, and EXPECT lets the remaining rows still run.
  for (const auto& c : cases) EXPECT_EQ(html(c.markdown), c.html) << c.name;
}

// An entity already in the input is escaped again, so "&amp;" turns into "&amp;amp;"; both kinds
// of quotes stay as they are.
TEST(TelegramHtml, EscapesOnlyTheThreeCharacters) {
  EXPECT_EQ(detail::escape("<a href=\"x\">&amp;'</a>"),
            "&lt;a href=\"x\"&gt;&amp;amp;'&lt;/a&gt;");
}

TEST(TelegramChunks, CutsLongTextsBetweenLines) {
  const std::string x3500(3500, 'x');
  EXPECT_EQ(chunks(x3500), std::vector<std::string>{x3500});
  EXPECT_EQ(chunks(""), std::vector<std::string>{""});
  EXPECT_EQ(chunks("  \n"), std::vector<std::string>{"  \n"});
  // One character over the limit sends the text through the cutting, where blank pieces are
  // dropped; the short blank text above comes back unchanged.
  EXPECT_TRUE(chunks(std::string(3501, ' ')).empty());
  EXPECT_TRUE(chunks(std::string(5000, '\n')).empty());

  // 3,501 characters: cut, at a line.
  const std::string line(99, 'a');
  std::string text;
  for (int i = 0; i < 35; ++i) text += line + "\n";  // 3,500 characters
  text += "b";
  auto got = chunks(text);
  ASSERT_EQ(got.size(), 2u);
  // 34 lines make 3,400 characters; a 35th would make 3,500, which is over the 3,492 allowed in a
  // cut text.
  EXPECT_EQ(got[0].size(), 34u * 100);
  EXPECT_EQ(got[1], line + "\nb");
  EXPECT_EQ(got[0] + got[1], text);

  // One line of 5,000 characters.
  got = chunks(std::string(5000, 'z'));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::string(3492, 'z'));
  EXPECT_EQ(got[1], std::string(1508, 'z'));

  // A line of several pieces after some text: the text goes first on its
  // own, each full piece stands alone, the rest joins the next line.
  got = chunks("head\n" + std::string(3 * 3492 + 10, 'y') + "\ntail");
  // The long line has 10,486 characters: three pieces of 3,492 and a rest of 10.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], "head\n");
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(got[i], std::string(3492, 'y'));
  EXPECT_EQ(got[4], std::string(10, 'y') + "\ntail");
}

TEST(TelegramChunks, CountsCharactersNotBytes) {
  // 3,500 two-byte characters are one piece; 3,501 are cut after 3,492.
  std::string text;
  for (int i = 0; i < 3500; ++i) text += "é";
  // 3,500 characters are 7,000 bytes here, so a limit counted in bytes would cut this text.
  EXPECT_EQ(chunks(text).size(), 1u);
  text += "é";
  auto got = chunks(text);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(detail::count_chars(got[0]), 3492u);
  EXPECT_EQ(detail::count_chars(got[1]), 9u);
  // A byte that is not UTF-8 counts as one character and, inside a line that
  // has to be cut, becomes U+FFFD.
  EXPECT_EQ(detail::count_chars("a\xff\xe2\x82"), 4u);
  // The input has 3,501 characters. The replacement character takes one place of the first piece,
  // leaving 3,491 for the letters.
  got = chunks("\xff" + std::string(3500, 'q'));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "\xEF\xBF\xBD" + std::string(3491, 'q'));
}

std::string times(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Telegram counts UTF-16 units: a character beyond U+FFFF takes two. Cuts
// fall between graphemes, so every piece below is whole repeats of its
// grapheme (after the text's prefix, in the first piece).
TEST(TelegramChunks, FitTelegramsUnitLimitAndNeverCutAGrapheme) {
  struct Case {
    std::string name, prefix, grapheme;
    size_t repeats;
    std::vector<size_t> pieces;  // repeats in each piece
  };
  // Four emoji of two units and three joiners of one unit. 400 of these are only 2,800 characters
  // but 4,400 units, so the unit limit forces the cut: 371 fit into 4,088 units (4,081), and 29
  // remain.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";  // 11 units
  // The flag and the skin tone rows take four units per grapheme, so 1,022 fill 4,088 exactly. In
  // the accent row the "x" leaves 3,491 characters for pairs: 1,745 pairs fit, and a cut at the
  // bare limit would part an "e" from its accent. A line of 100 emoji is 201 units, so 20 lines
  // (4,020) fit and 21 do not.
  const std::vector<Case> cases = {
      {"emoji at the unit limit stay whole", "", "\U0001F600", 2048, {2048}},
      {"one emoji more is cut at 4,088 units", "", "\U0001F600", 2049, {2044, 5}},
      {"2,100 emoji, under 3,500 characters", "", "\U0001F600", 2100, {2044, 56}},
      {"family sequences stay whole", "", family, 400, {371, 29}},
      {"flags keep their pair of regional letters", "", "\U0001F1EF\U0001F1F5", 1100, {1022, 78}},
      {"a skin tone stays with its hand", "", "\U0001F44B\U0001F3FD", 1100, {1022, 78}},
      {"a combining accent stays with its letter", "x", "e\u0301", 1800, {1745, 55}},
      {"lines of emoji are cut between lines", "", times("\U0001F600", 100) + "\n", 100,
       {20, 20, 20, 20, 20}},
  };
  for (const auto& c : cases) {
    const std::string text = c.prefix + times(c.grapheme, c.repeats);
    const auto got = chunks(text);
    // ASSERT, because the loop below indexes `c.pieces` by the number of pieces actually returned.
    ASSERT_EQ(got.size(), c.pieces.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i], (i == 0 ? c.prefix : "") + times(c.grapheme, c.pieces[i]))
          << c.name << ", piece " << i;
      EXPECT_LE(detail::count_units(got[i]), kUnitLimit) << c.name;
      EXPECT_LE(detail::count_chars(got[i]), kChunkLimit) << c.name;
    }
  }
  // One unit each for the first three characters, two for the emoji and one for the invalid byte.
  EXPECT_EQ(detail::count_units("a\u00e9\u4e16\U0001F600\xff"), 6u);
  // A grapheme too long for any piece is cut between its characters.
  const std::string marks = "a" + times("\u0301", 4000);
  const auto got = chunks(marks);
  // All 4,001 characters form a single grapheme, so the character limit alone decides: the letter
  // and 3,491 marks, then the other 509.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "a" + times("\u0301", 3491));
  EXPECT_EQ(got[1], times("\u0301", 509));
}

TEST(TelegramChunks, ClosesAndReopensACodeBlockAtACut) {
  std::string text = "intro\n```\n";
  for (int i = 0; i < 50; ++i) text += std::string(99, 'c') + "\n";
  text += "```\nend";
  auto got = chunks(text);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].starts_with("intro\n```\n"));
  // The first line feed ends the last code line; the second one and the fence are added at the
  // cut. These four characters and the four of the reopening fence line are the 8 by which
  // `kChunkBody` is below `kChunkLimit`.
  EXPECT_TRUE(got[0].ends_with("\n\n```")) << got[0].substr(got[0].size() - 10);
  EXPECT_TRUE(got[1].starts_with("```\n" + std::string(99, 'c')));
  EXPECT_TRUE(got[1].ends_with("```\nend"));
  for (const auto& piece : got) EXPECT_LE(detail::count_chars(piece), kChunkLimit);
}

TEST(TelegramChunks, NoPieceIsBlankAndNoneIsTooLong) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += std::string(99, 'w') + "\n";
  // The run of 200 line feeds has to share a piece with the last "w" lines, as the 3,001
  // characters of the "v" line do not fit behind them.
  text += std::string(200, '\n') + std::string(3000, 'v') + "\n   \n";
  const auto got = chunks(text);
  ASSERT_EQ(got.size(), 3u);
  for (const auto& piece : got) {
    EXPECT_LE(detail::count_chars(piece), kChunkLimit);
    EXPECT_NE(piece.find_first_not_of(" \n"), std::string::npos);
  }
  // Without a code fence nothing is added, so the joined pieces must give back the text, blank
  // lines included.
  std::string joined;
  for (const auto& p : got) joined += p;
  EXPECT_EQ(joined, text);
}

}  // namespace
}  // namespace jovix::telegram
