#include "core/model/ui_cards/reply_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvane::core {
namespace {

constexpr const char* kTable = R"({"type":"table","columns":["a"],"rows":[]})";

// "T:<text>" for a text run, "C:<tag index>" for a card.
std::vector<std::string> shape(std::string_view reply) {
  std::vector<std::string> out;
  for (const auto& s : extract_fenced_blocks(reply)) {
    if (s.text()) out.push_back("T:" + *s.text());
    else out.push_back("C:" + std::to_string(s.card()->value.index()));
  }
  return out;
}

std::string block(std::string_view open, std::string_view body, std::string_view close) {
  return std::string(open) + "\n" + std::string(body) + "\n" + std::string(close);
}

TEST(ReplyBlocks, SplitsRepliesIntoTextAndCards) {
  using V = std::vector<std::string>;
  const std::string card = block("```mirvane-ui", kTable, "```");
  struct Row {
    std::string reply;
    V want;
  };
  const Row rows[] = {
      {"word", {"T:word"}},
      {" \n \n", {}},
      {"", {}},
      {"a\r\nb\r\n", {"T:a\r\nb\r\n"}},  // no fence: kept whole
      {card, {"C:4"}},
      {block("```MIRVANE-UI extra words", kTable, "```"), {"C:4"}},
      {block("~~~mirvane_ui", kTable, "~~~"), {"C:4"}},
      {block("   ```mirvane-card", kTable, "  ```  "), {"C:4"}},  // indented fences
      {block("```json", kTable, "```"), {"T:" + block("```json", kTable, "```")}},
      {block("````mirvane-ui", kTable, "```"), {"T:" + block("````mirvane-ui", kTable, "```")}},
      // "```" does not close a "~~~" block, nor does a fence with a word.
      {block("~~~mirvane-ui", kTable, "```"), {"T:~~~mirvane-ui\n" + std::string(kTable) + "\n```"}},
      {block("```mirvane-ui", kTable, "```x"), {"T:```mirvane-ui\n" + std::string(kTable) + "\n```x"}},
      {block("```mirvane-ui", kTable, "````"), {"T:```mirvane-ui\n" + std::string(kTable) + "\n````"}},
      {"Before\n" + card + "\nAfter", {"T:Before", "C:4", "T:After"}},
      {"Before\n\n" + card + "\n\nAfter", {"T:Before\n", "C:4", "T:\nAfter"}},
      {card + "\n" + card, {"C:4", "C:4"}},
      {"x\r\n" + card + "\r\ny", {"T:x", "C:4", "T:y"}},
      // A plain fenced block hides the card block inside it.
      {"```\n" + card + "\n```", {"T:```\n" + card + "\n```"}},
      // Unterminated blocks are text.
      {"```mirvane-ui\n" + std::string(kTable), {"T:```mirvane-ui\n" + std::string(kTable)}},
      {"```sh\nls\n", {"T:```sh\nls"}},
  };
  for (const Row& r : rows) EXPECT_EQ(shape(r.reply), r.want) << r.reply;
}

TEST(ReplyBlocks, BrokenCardsStayAsWritten) {
  // The bad block's closing fence opens a plain block that runs to the next
  // bare fence, so the second card stays text too.
  const std::string reply = "```mirvane-ui\n{bad\n```\nmiddle\n" +
                            block("```mirvane-ui", kTable, "```") + "\nend";
  EXPECT_EQ(shape(reply), std::vector<std::string>{"T:" + reply});
  EXPECT_FALSE(reply_has_ui_cards(reply));

  const char* unusable[] = {
      R"({"type":"choice","questions":[{"prompt":"p","options":["a"," "]}]})",
      R"({"type":"choice","questions":[]})",
      R"({"type":"secret","fields":[]})",
      R"({"type":"secret","fields":[{"key":"A"},{"key":" "}]})",
      R"({"type":"carousel","items":[]})",
      R"({"type":"form","fields":[{"name":"\u00a0"}]})",
      R"({"type":"table","columns":[],"rows":[["x"]]})",
      R"({"type":"chart","series":[{"name":"s","values":[]}]})",
      R"({"type":"map","routes":[[[1,2]]]})",
      R"({"type":"widget","html":" \n "})",
  };
  for (const char* json : unusable) {
    const std::string reply = block("```mirvane-ui", json, "```");
    EXPECT_FALSE(reply_has_ui_cards(reply)) << json;
  }
  const char* usable[] = {
      R"({"type":"choice","questions":[{"prompt":"","options":["a","b"]}]})",
      R"({"type":"secret","fields":[{"key":"A"}]})",
      R"({"type":"carousel","items":[{}]})",
      R"({"type":"form","fields":[{"name":"n"}]})",
      R"({"type":"table","columns":["c"],"rows":[]})",
      R"({"type":"chart","series":[{"name":"e","values":[]},{"name":"s","values":[0]}]})",
      R"({"type":"map","center":[0,0]})",
      R"({"type":"map","markers":[[0,0]]})",
      R"({"type":"map","routes":[[[1,2],[3,4]]]})",
      R"({"type":"widget","html":"<p>"})",
  };
  for (const char* json : usable) {
    const std::string reply = block("```mirvane-ui", json, "```");
    EXPECT_TRUE(reply_has_ui_cards(reply)) << json;
  }
}

TEST(ReplyBlocks, ManyOpenersShareOneClosingFence) {
  // Every opener is tried and rejected; the lines stay text in order, and a
  // card after the shared closing fence still counts.
  std::string openers;
  for (int k = 0; k < 20000; ++k) openers += "```mirvane-ui\n{\n";
  const std::string reply = openers + "```";
  EXPECT_EQ(shape(reply), std::vector<std::string>{"T:" + reply});

  // A card block whose body holds an opener of another card: the outer one
  // fails, the inner one decodes.
  const std::string nested = "```mirvane-ui\n" + block("```mirvane-ui", kTable, "```") + "\n```";
  EXPECT_EQ(shape(nested), (std::vector<std::string>{"T:```mirvane-ui", "C:4", "T:```"}));
}

}  // namespace
}  // namespace mirvane::core
