/*
 * Runs the bubble splitter and the table flattener over lists of cases, naming the input or the
 * case when an expectation fails. The row helpers in detail are also called directly, so a wrong
 * verdict on a row or separator shows up there and not just as odd flattened text. Expected
 * strings spell out padding cells and final newlines exactly.
 */
#include "jovix/pkg/imtext/text.h"

#include <gtest/gtest.h>

namespace jovix::imtext {
namespace {

TEST(Split, KeepsTheTrimmedNonBlankBubblesInOrder) {
  struct Case {
    std::string text;
    std::vector<std::string> bubbles;
  };
  // A marker counts only when complete, so "a<|split|b" stays one bubble. Leading, trailing and
  // adjacent markers leave blank parts that vanish, while a newline inside a bubble survives the
  // trimming.
  const std::vector<Case> cases = {
      {"hello", {"hello"}},
      {"  hello \n", {"hello"}},
      {"", {}},
      {" \n\t ", {}},
      {"a<|split|>b", {"a", "b"}},
      {"<|split|>a<|split|><|split|> b <|split|>", {"a", "b"}},
      {"<|split|>", {}},
      {"one\n<|split|>\n two\nlines ", {"one", "two\nlines"}},
      {"a<|split|b", {"a<|split|b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.text), c.bubbles) << c.text;
}

TEST(TableRows, RowsSeparatorsAndCells) {
  struct Case {
    std::string line;
    bool row;
    bool separator;
    std::vector<std::string> cells;  // checked for rows
  };
  // A row starts and ends with a pipe once trimmed and has an unescaped pipe in between: "| only
  // |" fails, but "|||" gives two empty cells. Non-blank separator cells need hyphens with
  // optional colons around them; blank cells pass, which makes "|||" a separator too.
  const std::vector<Case> cases = {
      {"| a | b |", true, false, {"a", "b"}},
      {"  |a|b|c|  ", true, false, {"a", "b", "c"}},
      {"| only |", false, false, {}},
      {"| a \\| b |", false, false, {}},  // the only inner pipe is escaped
      {"| a \\| b | c |", true, false, {"a | b", "c"}},
      {"||", false, false, {}},
      {"|||", true, true, {"", ""}},
      {"a | b", false, false, {}},
      {"|---|---|", true, true, {"---", "---"}},
      {"| :--- | ---: | :-: |", true, true, {":---", "---:", ":-:"}},
      {"| --- |  |", true, true, {"---", ""}},
      {"| : | --- |", true, false, {":", "---"}},
      {"| :: | --- |", true, false, {"::", "---"}},
      {"| -x- | --- |", true, false, {"-x-", "---"}},
      {"| — | --- |", true, false, {"—", "---"}},  // an em dash is no hyphen
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(detail::is_table_row(c.line), c.row);
    EXPECT_EQ(detail::is_table_separator(c.line), c.separator);
    if (c.row) {
      EXPECT_EQ(detail::parse_table_row(c.line), c.cells);
    }
  }
}

TEST(FlattenTables, RewritesTablesAndKeepsTheRest) {
  struct Case {
    std::string name, text, flat;
  };
  // The widest row sets the width, so a third data cell pads the header to "a · b · ". "| 1 |x"
  // does not end in a pipe; it closes the table and stays as written.
  const std::vector<Case> cases = {
      {"no pipe", "plain *text*\n\n  spaced \r\n", "plain *text*\n\n  spaced \r\n"},
      {"two columns", "| k | v |\n|---|---|\n| a | 1 |", "k: v\na: 1"},
      {"three columns, a short row",
       "| a | b | c |\n| --- | :-: | --: |\n| 1 | 2 | 3 |\n| 4 | 5 |",
       "a · b · c\n1 · 2 · 3\n4 · 5 · "},
      {"a wide row widens the table", "| a | b |\n|---|---|\n| 1 | 2 | 3 |", "a · b · \n1 · 2 · 3"},
      {"a short row of a two-column table", "| a | b |\n|---|---|\n| 1 |x", "a: b\n| 1 |x"},
      {"escaped pipe", "| a | b |\n|---|---|\n| x \\| y | **z** |", "a: b\nx | y: **z**"},
      {"text around and two tables",
       "before\n| a | b |\n|---|---|\n| 1 | 2 |\nbetween\n\n| x | y | z |\n|-|-|-|\nafter",
       "before\na: b\n1: 2\nbetween\n\nx · y · z\nafter"},
      {"no separator", "| a | b |\n| 1 | 2 |", "| a | b |\n| 1 | 2 |"},
      {"bad separator", "| a | b |\n| -- | x |\n| 1 | 2 |", "| a | b |\n| -- | x |\n| 1 | 2 |"},
      {"table at the end of the text", "t\n| a | b |\n|:--|--:|\n", "t\na: b\n"},
      {"pipe without a table", "a | b\n", "a | b\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(flatten_tables(c.text), c.flat) << c.name;
}

TEST(FlattenTables, RendersRowsOfAnyWidth) {
  using Rows = std::vector<std::vector<std::string>>;
  // Missing cells are padded as empty: {"c"} beside {"a", "b"} becomes "c: ". The colon form is
  // for width two alone.
  EXPECT_EQ(detail::render_flat_table({}), "");
  EXPECT_EQ(detail::render_flat_table(Rows{{"a", "b"}, {"c"}}), "a: b\nc: ");
  EXPECT_EQ(detail::render_flat_table(Rows{{"a"}}), "a");
  EXPECT_EQ(detail::render_flat_table(Rows{{"a", "b", "c", "d"}, {""}}), "a · b · c · d\n ·  ·  · ");
}

}  // namespace
}  // namespace jovix::imtext
