/*
 * Checks the headline search, the cleaning of one line, and the choice between first and last
 * line, mostly with tables of input and wanted result. The inputs sit at the edges of the rules,
 * so a changed limit or a changed order of steps shows up here.
 */
#include "desktop/conversation/thinking_text.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

TEST(ThinkingHeadline, TakesTheLastShortBoldOrHeadingLine) {
  struct Case {
    std::string text;
    std::optional<std::string> want;
  };
  // 57 characters is one more than a headline may have.
  const std::string long_bold = "**" + std::string(57, 'a') + "**";
  // "#    " is trimmed to a lone hash and "****" has nothing between its pairs, so neither counts.
  // "# **short**" keeps its stars because the heading branch returns the rest of the line
  // untouched.
  const Case cases[] = {
      {"intro\n**Planning the fix:**\nmore", "Planning the fix"},
      {"**Checking files\xEF\xBC\x9A:**", "Checking files"},
      {"## First\n### Second\n\n", "Second"},
      {"####### seven\n", std::nullopt},
      {"#    \n", std::nullopt},
      {"**\n****\n", std::nullopt},
      {long_bold, std::nullopt},
      {"#### **" + std::string(57, 'b') + "**\n", std::nullopt},
      {"# **short**", "**short**"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(thinking_headline(c.text), c.want) << c.text;
}

TEST(PreviewLine, RemovesOneLayerOfMarks) {
  struct Case {
    std::string_view line;
    std::string_view want;
  };
  const Case cases[] = {
      {"  ", ""},
      {"> - item", "- item"},
      {"### **Bold heading**", "Bold heading"},
      {"* point", "point"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(preview_line(c.line), c.want) << c.line;
}

TEST(PreviewLine, CutsAtCharactersNotBytes) {
  std::string text;
  for (int i = 0; i < 130; ++i) text += "\xE6\x80\x9D";  // 思
  const std::string out = preview_line(text);
  // 120 characters of three bytes each are 360 bytes; a cut by bytes would leave only 40
  // characters.
  EXPECT_EQ(out.size(), 120u * 3);
}

TEST(ThinkingSummary, LiveLooksFromTheEnd) {
  const std::string_view text = "first line\n\nlast line\n";
  EXPECT_EQ(thinking_summary(text, false), "first line");
  EXPECT_EQ(thinking_summary(text, true), "last line");
  EXPECT_EQ(thinking_summary("a\n**Head**\nb", true), "Head");
  EXPECT_EQ(thinking_summary("\n \n", true), "");
}

}  // namespace
}  // namespace mirvane::desktop
