#include "core/model/ui_cards/card_text.h"

#include "core/model/ui_cards/chart_number.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::core {
namespace {

std::string card_text(std::string_view json) {
  auto card = decode_ui_card(json);
  if (!card) return "decode failed: " + card.error().message();
  return ui_card_to_text(*card);
}

TEST(CardText, EachCardKind) {
  struct Row {
    const char* json;
    const char* want;
  };
  const Row rows[] = {
      // secret: key and label untrimmed, the key again for a blank label
      {R"({"type":"secret","title":" Keys ","description":" Needed ","fields":[{"key":"API_KEY","label":" Api "},{"key":"TOKEN","label":"  "}]})",
       "**Keys**\nNeeded\n- `API_KEY` ( Api )\n- `TOKEN` (TOKEN)"},
      {R"({"type":"secret","fields":[{"key":"A"}]})", "- `A` (A)"},
      // form: required star, options, name for a blank label
      {R"({"type":"form","title":"Setup","fields":[{"name":"env","label":"Environment","kind":"select","options":["dev","prod"],"required":true},{"name":"notes"}]})",
       "**Setup**\n- Environment *: dev / prod\n- notes"},
      // carousel: heading forms, url, reply with and without a label, an empty item
      {R"({"type":"carousel","title":"Posts","items":[{"author_name":" Ann ","author_handle":"@ann","title":"Hi","body":" text ","url":" https://x/1 ","reply":{"body":" ok "}},{},{"author_handle":"@bo","reply":{"label":"Answer","body":"b"},"url":" "}]})",
       "**Posts**\n\n**Ann** (@ann)\n**Hi**\ntext\nhttps://x/1\n> **Reply**: ok\n\n**@bo**\n> **Answer**: b"},
      {R"({"type":"carousel","items":[{"author_name":"A"}]})", "**A**"},
      // table: title and description each followed by a blank line
      {R"({"type":"table","title":"T","description":"D","columns":["a","b"],"rows":[["1"],["2","3","4"]]})",
       "**T**\n\nD\n\n| a | b |\n| --- | --- |\n| 1 |  |\n| 2 | 3 |"},
      {R"({"type":"table","columns":["x"],"rows":[]})", "| x |\n| --- |"},
      // chart: labels, then row numbers past the labels, values with the unit
      {R"({"type":"chart","title":"Load","subtitle":"per day","chart_type":"pie","labels":["Mon"],"series":[{"name":"cpu","values":[12345,2500000,3]},{"name":"mem","values":[0.6667]}],"unit":"%"})",
       "**Load**\n\nper day\n\n| Label | cpu | mem |\n| --- | --- | --- |\n| Mon | 12.3k% | 0.7% |\n| 2 | 2.5M% |  |\n| 3 | 3% |  |"},
      // map: numbered fallback label, em dash description, five decimals
      {R"({"type":"map","title":"Places","subtitle":"hidden","center":[0,0],"markers":[{"lat":48.8566,"lng":2.3522,"label":" Paris ","description":" capital "},{"lat":1,"lng":2.5}]})",
       "**Places**\n- **Paris** \u2014 capital (48.85660, 2.35220)\n- **Location 2** (1.00000, 2.50000)"},
      // widget: description, else subtitle; never the html
      {R"({"type":"widget","title":"W","subtitle":"S","description":" D ","html":"<p>x</p>"})", "**W**\nD"},
      {R"({"type":"gui","title":"W","subtitle":" S ","description":" ","html":"<p>x</p>"})", "**W**\nS"},
      // choice: normalized keys, recommended marks, blank prompt left out
      {R"j({"type":"choice","title":"Pick","questions":[{"prompt":"Database?","options":[{"key":"a","text":"Use PostgreSQL (Recommended)"},"SQLite"]},{"prompt":" ","options":["x"," ","y"]},{"prompt":"dropped","options":["only"]}]})j",
       "**Pick**\n\nDatabase?\n- [a] (Recommended) Use PostgreSQL\n- [2] SQLite\n\n- [1] x\n- [3] y"},
      {R"({"type":"choice","title":" Alone ","questions":[]})", "**Alone**"},
  };
  for (const Row& r : rows) EXPECT_EQ(card_text(r.json), r.want) << r.json;
}

TEST(CardText, TablesAsMarkdownAndCsv) {
  TableCardData t;
  t.columns = {"na|me", "q\"uote"};
  t.rows = {{"a|b", "x,y"}, {"line\nbreak", "say \"hi\""}, {"cr\rhere"}, {"1", "2", "dropped"}};
  EXPECT_EQ(table_to_markdown(t),
            "| na\\|me | q\"uote |\n| --- | --- |\n| a\\|b | x,y |\n| line break | say \"hi\" |\n"
            "| cr\rhere |  |\n| 1 | 2 |");
  EXPECT_EQ(table_to_csv(t),
            "na|me,\"q\"\"uote\"\na|b,\"x,y\"\n\"line\nbreak\",\"say \"\"hi\"\"\"\n\"cr\rhere\",\n1,2");
}

TEST(CardText, ChartNumbers) {
  struct Row {
    double x;
    const char* want;
  };
  const Row rows[] = {
      {2500000, "2.5M"}, {-1000000, "-1.0M"}, {12345, "12.3k"},    {10000, "10.0k"},
      {-10000, "-10.0k"}, {5, "5"},           {1500, "1500"},      {-3.0000001, "-3"},
      {0.6667, "0.7"},    {0, "0"},           {-0.0000001, "0"},   {2.5, "2.5"},
      {9999.96, "10000.0"}, {0.05, "0.1"},
  };
  for (const Row& r : rows) EXPECT_EQ(format_chart_number(r.x), r.want) << r.x;
}

TEST(CardText, RepliesWithCardsBecomePlainText) {
  const std::string table = "```mirvane-ui\n{\"type\":\"table\",\"columns\":[\"a\"],\"rows\":[[\"1\"]]}\n```";
  const std::string widget = "~~~mirvane-card\n{\"type\":\"widget\",\"title\":\"W\",\"html\":\"<b>\"}\n~~~";
  // A card with nothing to say in text (a widget without title or texts).
  const std::string silent = "```mirvane-ui\n{\"type\":\"widget\",\"html\":\"<b>\"}\n```";
  struct Row {
    std::string reply;
    std::string want;
  };
  const Row rows[] = {
      {"Here:\n" + table + "\nDone.\n", "Here:\n\n| a |\n| --- |\n| 1 |\n\nDone."},
      {table + "\n\n\n" + widget, "| a |\n| --- |\n| 1 |\n\n**W**"},
      {"  indented\n\n" + silent + "\n\n  tail  ", "  indented\n\n\n\n  tail  "},
      {silent, ""},
  };
  for (const Row& r : rows) EXPECT_EQ(ui_cards_to_plain_text(r.reply), r.want) << r.reply;

  // Without usable cards the reply comes back byte for byte.
  const std::string unchanged[] = {
      "",
      "plain\r\nreply\r\n\n",
      "```mirvane-ui\n{\"type\":\"table\",\"columns\":[]}\n```\n",
      "```mirvane-ui\n{\"type\":\"table\",\"columns\":[],\"rows\":[]}\r\n```\r\n",
      "```python\nprint(1)\n```\n\n",
      "```mirvane-ui\n{\"type\":\"table\",\"columns\":[\"a\"],\"rows\":[]}\n",
  };
  for (const auto& reply : unchanged) EXPECT_EQ(ui_cards_to_plain_text(reply), reply) << reply;
}

}  // namespace
}  // namespace mirvane::core
