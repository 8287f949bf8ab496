/*
 * Checks the listing parser through whole-record comparisons, so order, names and default flags
 * are all covered. The first tests run complete listings through parse_model_list, the next calls
 * the helpers directly, and the last fixes how the codec reads and writes ModelInfo.
 */
#include "core/links/agents/model_list_text.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using zorbel::ModelInfo;

// Description and efforts keep their defaults, so each comparison also asserts that the parser
// left them alone.
ModelInfo model(std::string id, std::string name, bool is_default = false) {
  ModelInfo m;
  m.id = std::move(id);
  m.name = std::move(name);
  m.is_default = is_default;
  return m;
}

TEST(ParseModelList, JsonFormsAndFallbacks) {
  // Three of the five items drop out: one has no id, one has an id with a space, and the number is
  // no record.
  EXPECT_EQ(parse_model_list(R"(["gpt-5", {"id": "o3", "efforts": ["low"]}, {"name": "x"},
                                 {"id": "has space"}, 7])"),
            (std::vector<ModelInfo>{model("gpt-5", "gpt-5"), [] {
                                      ModelInfo m = model("o3", "o3");
                                      m.efforts = {"low"};
                                      return m;
                                    }()}));
  // The id carries JSON-escaped ESC characters, which only the cleaning of each item can remove.
  // Both "a" entries stay because duplicates are dropped on the text path only.
  EXPECT_EQ(parse_model_list(R"({"models": [{"id": "\u001b[1ma\u001b[0m", "name": " A "}, "a"]})"),
            (std::vector<ModelInfo>{model("a", "A"), model("a", "a")}));
  // Not JSON after all, no "models" array, or every item dropped: the text
  // path reads the same text.
  EXPECT_EQ(parse_model_list("{ not json\n- gpt-5 (default)"),
            (std::vector<ModelInfo>{model("gpt-5", "gpt-5", true)}));
  EXPECT_TRUE(parse_model_list(R"({"models": "x"})").empty());
  EXPECT_TRUE(parse_model_list(R"([{"name": "only"}])").empty());
  // A repeated key makes an item unreadable.
  EXPECT_TRUE(parse_model_list(R"([{"id": "a", "id": "b"}])").empty());
}

TEST(ParseModelList, TextLines) {
  // Lines missing from the result fail for different reasons: "plain" has no bullet, the accented
  // id is not ASCII, and the last line is judged by "spinner", the piece before its carriage
  // return.
  const char* listing =
      "Available models:\n"
      "Loading...\r\n"
      "\x1b[32m* gpt-5.1 - GPT 5.1 (default)\x1b[0m\n"
      "────────────\n"
      "=== ---\n"
      "ID          NAME\n"
      "sonnet-4.5\tClaude Sonnet\n"
      "auto  Automatic\n"
      "plain\n"
      "- word\n"
      "- cur (current)\n"
      "- def [default]\n"
      "- many plain words\n"
      "caf\xC3\xA9 - accented\n"
      "gpt-5.1 - duplicate\n"
      "\xE2\x80\xA2 fast [current] [default]\n"
      "Tip: use --model\n"
      "USAGE: cursor-agent\n"
      "error: nope\n"
      "spinner\rreal-model - Redrawn\n";
  EXPECT_EQ(parse_model_list(listing),
            (std::vector<ModelInfo>{model("gpt-5.1", "GPT 5.1", true), model("sonnet-4.5", "Claude Sonnet"),
                                    model("auto", "Automatic"), model("word", "word"),
                                    model("cur", "cur"), model("def", "def", true),
                                    model("fast", "fast", true)}));
}

TEST(ParseModelList, StopsAfterTwoHundredModels) {
  std::string text;
  // Numbering starts at 0, so the two hundredth model is m199.
  for (int i = 0; i < 250; ++i) text += "- m" + std::to_string(i) + "\n";
  auto models = parse_model_list(text);
  ASSERT_EQ(models.size(), 200u);
  EXPECT_EQ(models.back().id, "m199");
}

TEST(ModelListHelpers, MarkersEscapesAndIds) {
  // Each marker is tried once, in a fixed order: "(current)" before
  // "[default]" before "[current]".
  EXPECT_EQ(split_default_marker(" Fast (current) [default] "),
            (std::pair<std::string, bool>{"Fast (current)", true}));
  EXPECT_EQ(split_default_marker("Fast [default] (current)"), (std::pair<std::string, bool>{"Fast", true}));
  EXPECT_EQ(split_default_marker("Fast [current] [default]"), (std::pair<std::string, bool>{"Fast", true}));
  EXPECT_EQ(split_default_marker("Fast (Current, Default)"), (std::pair<std::string, bool>{"Fast", true}));
  EXPECT_EQ(split_default_marker("Fast (current)"), (std::pair<std::string, bool>{"Fast", false}));
  // The literals are split because a hex escape takes all hex digits after it: "\x07b" would be
  // read as one character. The input covers both endings of an OSC sequence, a CSI sequence and a
  // two-byte escape.
  EXPECT_EQ(strip_terminal_escapes(std::string("a\x1b]0;title\x07" "b\x1b]8;;x\x1b\\c\x1b[1;31md\x1b" "ee")),
            "abcde");
  // The length of 7 is given because construction from a plain literal would stop at the NUL.
  EXPECT_EQ(strip_terminal_escapes(std::string("x\0y\x1b[12", 7)), "xy");
  EXPECT_TRUE(looks_like_model_id("openai/gpt-5:latest_1"));
  EXPECT_FALSE(looks_like_model_id("--"));
  EXPECT_FALSE(looks_like_model_id(std::string(129, 'a')));
  EXPECT_FALSE(looks_like_model_id("a b"));
}

TEST(ModelInfoRecord, ReaderDefaultsAndArrayForm) {
  auto one = base::codec::from_json<ModelInfo>("[\"x\"]");
  ASSERT_TRUE(one.ok()) << one.error().full();
  // The name stays empty here: filling it from the id is done by model_info_strip_ansi, not by the
  // reader.
  EXPECT_EQ(*one, model("x", ""));
  EXPECT_FALSE(base::codec::from_json<ModelInfo>("[]").ok());
  // The array form holds five values in the order of the JSON members below, so a sixth is
  // refused.
  EXPECT_FALSE(base::codec::from_json<ModelInfo>("[\"x\",\"\",\"\",[],false,1]").ok());
  EXPECT_FALSE(base::codec::from_json<ModelInfo>("{\"id\": \"x\", \"name\": null}").ok());
  EXPECT_EQ(*base::codec::to_json(model("a", "b")),
            "{\"id\":\"a\",\"name\":\"b\",\"description\":\"\",\"efforts\":[],\"default\":false}");
}

}  // namespace
}  // namespace mirvane::core
