/*
 * Pins the shaping functions with tables of input and expected text, plus checks that unchanged
 * text is not copied and that the preview cuts by characters. The tables hold near misses next to
 * real matches, so a pattern that grows too wide fails too.
 */
#include "desktop/conversation/reply_shaping.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::desktop {
namespace {

struct Case {
  std::string in;
  std::string out;
};

TEST(ReplyShapingTest, ControlTagsAreTakenOut) {
  // An unclosed memory tag takes the rest of the text with it, while a stray closing tag stays.
  // Memory tags are matched by case but plan tags are not. The last case keeps its CRLF because no
  // line is dropped.
  const Case cases[] = {
      {"<remember>likes tea</remember>Hello", "Hello"},
      {"Hi <remember>note", "Hi"},
      {"a</remember>b", "a</remember>b"},
      {"<REMEMBER>x</REMEMBER>", "<REMEMBER>x</REMEMBER>"},
      {"<remember scope=\"me\">x</remember><remember>y</remember>z", "z"},
      {"<new-topic/>\nHello", "\nHello"},
      {"Hello<new-topic/>  ", "Hello"},
      {"Plan: `<kestun-plan targets=\"a\" order=\"b\"/>` next", "Plan:  next"},
      {"<KESTUN-PLAN/>x", "x"},
      {"x <kestun-plan targets=", "x"},
      {"[MODE_UPDATE] plan\nHello", "Hello"},
      {"  [MODE_UPDATE]x\r\nA\r\nB\r\n", "A\nB"},
      {"Say [MODE_UPDATE]", "Say [MODE_UPDATE]"},
      {"A\r\nB", "A\r\nB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strip_reply_control_tags(c.in).str(), c.out) << c.in;
  }
}

TEST(ReplyShapingTest, UnchangedTextIsTheInputItself) {
  const std::string text = "Nothing to take out here.\n\n```\ncode\n```";
  const ShapedText shaped = reply_bubbles(text);
  EXPECT_FALSE(shaped.changed());
  // Equal addresses, not just equal characters, prove that the result views `text` itself.
  EXPECT_EQ(shaped.str().data(), text.data());
  EXPECT_FALSE(fix_cjk_bold_labels(text).changed());
}

TEST(ReplyShapingTest, BubbleMarkersBecomeParagraphs) {
  // Markers and the blank space around them merge into one paragraph break, a marker inside a code
  // fence stays, and markers alone leave nothing.
  const Case cases[] = {
      {"one<bubble/>two", "one\n\ntwo"},
      {"a\n<bubble/>\n\n<bubble/>\nb", "a\n\nb"},
      {"x<bubble/>\n```\n<bubble/>\n```\ny", "x\n\n```\n<bubble/>\n```\ny"},
      {"<bubble/>  <bubble/>", ""},
      {"<remember>n</remember>one<bubble/>two", "one\n\ntwo"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reply_bubbles(c.in).str(), c.out) << c.in;
  }
}

TEST(ReplyShapingTest, CjkBoldLabelsGetASpace) {
  // A digit after the label gets the space but a Latin letter does not. Text inside a `<div>`
  // block belongs to the HTML and stays, whereas text between inline `<b>` tags is ordinary text
  // and is repaired.
  const Case cases[] = {
      {"**注意：**请", "**注意：** 请"},
      {"**Note:**1", "**Note:** 1"},
      {"**Note:**a", "**Note:**a"},
      {"**注意：** 请", "**注意：** 请"},
      {"\\**注意：**请", "\\**注意：**请"},
      {"***注意：**请", "***注意：**请"},
      {"`**注意：**请`", "`**注意：**请`"},
      {"```\n**注意：**请\n```", "```\n**注意：**请\n```"},
      {"- 第一 **步骤：**先做\n- **结果：**2个", "- 第一 **步骤：** 先做\n- **结果：** 2个"},
      {"> **说明：**见下", "> **说明：** 见下"},
      {"<div>\n**注意：**请\n</div>", "<div>\n**注意：**请\n</div>"},
      {"<b>**注意：**请</b>", "<b>**注意：** 请</b>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fix_cjk_bold_labels(c.in).str(), c.out) << c.in;
  }
}

TEST(ReplyShapingTest, PreviewIsTheFirstParagraph) {
  EXPECT_EQ(reply_preview("\n\n  \n\nFirst para\n\nSecond"), "First para");
  EXPECT_EQ(reply_preview(""), std::nullopt);
  EXPECT_EQ(reply_preview(" \n\n\t"), std::nullopt);
  std::string cjk;
  // Each character takes three bytes, so these 1200 bytes pass uncut only if the limit counts
  // characters; one more character brings the "…".
  for (int i = 0; i < 400; ++i) cjk += "字";
  EXPECT_EQ(reply_preview(cjk), cjk);
  EXPECT_EQ(reply_preview(cjk + "多"), cjk + "…");
  // CRLF pairs never put two LFs side by side, so this counts as one paragraph.
  EXPECT_EQ(reply_preview("a\r\n\r\nb"), "a\r\n\r\nb");
}

}  // namespace
}  // namespace mirvane::desktop
