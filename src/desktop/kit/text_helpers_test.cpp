/*
 * Checks both helpers against tables of inputs and exact outputs, each failure printing the input
 * text.
 */
#include "desktop/kit/text_helpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mirvane::desktop {
namespace {

TEST(PercentDecodeText, DecodesEscapesAndKeepsEverythingElse) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A percent sign without two hex digits after it stays as it is, so in %%41 the first is kept
  // and %41 becomes A; %+1 guards against a number parser that would take the sign.
  const Case cases[] = {
      {"a%20b", "a b"},
      {"100%", "100%"},
      {"50%2", "50%2"},
      {"%zz/x", "%zz/x"},
      {"%%41", "%A"},
      {"%+1", "%+1"},
      {"caf%C3%A9", "caf\xC3\xA9"},
      {"%e2%82%AC", "\xE2\x82\xAC"},
      {"x%FFy", "x\xEF\xBF\xBDy"},
      {"/tmp/a%2Fb c", "/tmp/a/b c"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode_text(c.in), c.out) << c.in;
}

TEST(MarkdownCodeFence, FenceOutgrowsTheLongestBacktickRun) {
  struct Case {
    std::optional<std::string> language;
    std::string code;
    std::string out;
  };
  const Case cases[] = {
      {std::nullopt, "let x = 1;", "```\nlet x = 1;\n```"},
      {"  rust \t", "fn main() {}", "```rust\nfn main() {}\n```"},
      {"md", "a ` b `` c", "```md\na ` b `` c\n```"},
      {"md", "```inner```", "````md\n```inner```\n````"},
      {"md", "x ````` y ``", "``````md\nx ````` y ``\n``````"},
      {std::nullopt, "", "```\n\n```"},
  };
  for (const auto& c : cases) {
    // The view points into c.language, which outlives the call; no language stays nullopt instead
    // of becoming an empty string.
    std::optional<std::string_view> lang;
    if (c.language) lang = *c.language;
    EXPECT_EQ(markdown_code_fence(lang, c.code), c.out) << c.code;
  }
}

}  // namespace
}  // namespace mirvane::desktop
