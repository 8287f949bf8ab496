#include "desktop/bots/message_preview.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::desktop {
namespace {

TEST(MarkdownPreviewText, FlattensMarkdownToOneLine) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"  \n\t ", ""},
      {"**Done** — see the list:\n\n- a\n- b\n", "Done — see the list: a b"},
      {"3. x\n4. y\n", "3. x 4. y"},
      {"1. x\n2.\n3. z\n", "1. x 2. z"},
      {"![chart](chart.png)", "chart"},
      {"![](chart.png)", "[Image]"},
      {"see ![](a.png) here", "see [Image] here"},
      {"Line one<br>Line two", "Line one Line two"},
      {"<b>bold</b> text", "bold text"},
      {"a > b", "a > b"},
      {"```\nint x = 1;\n```\n", "int x = 1;"},
      {"one\n\n---\n\ntwo", "one two"},
      {"# Title\n\nbody", "Title body"},
      {"> quoted *text*", "quoted text"},
      {"use `npm test` now", "use npm test now"},
      {"~~gone~~ and ~one~", "gone and one"},
      {"[link **text**](https://example.com)", "link text"},
      {"| a | b |\n|---|---|\n| 1 | 2 |\n", "a b 1 2"},
      {"- [x] done\n- [ ] open\n", "done open"},
      {"** spaced **", "** spaced **"},
      {"注意**重要**事项", "注意重要事项"},
      {"note[^1]\n\n[^1]: the footnote\n", "note"},
  };
  for (const Case& c : cases) EXPECT_EQ(markdown_preview_text(c.in), c.out) << c.in;
}

TEST(MarkdownPreviewText, ReadsALimitedSource) {
  // No line feed: the first 1024 characters only.
  const std::string long_line(2000, 'x');
  EXPECT_EQ(markdown_preview_text(long_line), std::string(1024, 'x'));
  // A line feed after the first 512 characters ends the source there.
  std::string with_break = std::string(599, 'y') + "\n" + std::string(100, 'z');
  EXPECT_EQ(markdown_preview_text(with_break), std::string(599, 'y'));
  // Characters, not bytes: 700 three-byte characters then a line feed.
  std::string wide;
  for (int i = 0; i < 700; ++i) wide += "\u4e2d";
  wide += "\nrest";
  EXPECT_EQ(markdown_preview_text(wide), wide.substr(0, 700 * 3));
}

TEST(StripEmphasisMarkers, ReplacesOnlyTightMarkers) {
  EXPECT_EQ(strip_emphasis_markers("**a** and ~~b c~~"), "a and b c");
  EXPECT_EQ(strip_emphasis_markers("** a **"), "** a **");
  EXPECT_EQ(strip_emphasis_markers("**a\nb**"), "**a\nb**");
  EXPECT_EQ(strip_emphasis_markers("**x*y**"), "**x*y**");
}

core::GroupMessage message(std::optional<std::string> from, std::string text) {
  core::GroupMessage m;
  m.from = std::move(from);
  m.text = std::move(text);
  return m;
}

TEST(GroupLastMessagePreview, PicksTheNewestShowableMessage) {
  core::Bot ada;
  ada.id = "bot_ada";
  ada.name = "Ada";
  const std::vector<core::Bot> bots{ada};

  EXPECT_EQ(group_last_message_preview({}, bots, true), std::nullopt);

  std::vector<core::GroupMessage> list{message(std::nullopt, "first"), message("bot_ada", "hi")};
  EXPECT_EQ(group_last_message_preview(list, bots, true), "Ada: hi");
  EXPECT_EQ(group_last_message_preview(list, bots, false), "hi");
  EXPECT_EQ(group_last_message_preview(list, {}, true), "hi");

  // A bot from no record gets no prefix; the user never does.
  list.push_back(message("bot_gone", "bye"));
  EXPECT_EQ(group_last_message_preview(list, bots, true), "bye");
  list.push_back(message(std::nullopt, "mine"));
  EXPECT_EQ(group_last_message_preview(list, bots, true), "mine");

  // A started bot turn with no reply yet is skipped, even with images.
  core::GroupMessage pending = message("bot_ada", "");
  pending.work = core::Range{3, 5};
  pending.images = {"a.png"};
  list.push_back(pending);
  EXPECT_EQ(group_last_message_preview(list, bots, true), "mine");

  // Control tags only: the image marker with images, else the next older.
  core::GroupMessage tags = message("bot_ada", "<new-topic/>");
  list.push_back(tags);
  EXPECT_EQ(group_last_message_preview(list, bots, true), "mine");
  tags.images = {"b.png"};
  list.push_back(tags);
  EXPECT_EQ(group_last_message_preview(list, bots, true), "Ada: [Image]");

  // An error message shows its status text, white space collapsed.
  core::GroupMessage failed = message("bot_ada", "  rate\n\n limited  ");
  failed.error = true;
  list.push_back(failed);
  EXPECT_EQ(group_last_message_preview(list, bots, false), "rate limited");

  // Bubble markers become breaks; the preview is cut to 120 characters.
  list.push_back(message(std::nullopt, "one<bubble/>two"));
  EXPECT_EQ(group_last_message_preview(list, bots, false), "one two");
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\u00e9";
  list.push_back(message(std::nullopt, wide));
  EXPECT_EQ(group_last_message_preview(list, bots, false), wide.substr(0, 240));
}

}  // namespace
}  // namespace mirvane::desktop
