#include "desktop/conversation/markdown_text.h"

#include "offscreen_app.h"

#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace mirvane::desktop {
namespace {

// A reply's height for a width is the height of its text laid out afresh
// at that width, also when it was asked for that width before: after text
// streamed in at the same width, after other widths, and back at the first
// width.
TEST(MarkdownText, HeightForAWidthFollowsTheTextAndTheWidth) {
  testing::OffscreenApp app;
  const std::string words = "Some words of a reply that wrap when the line is narrow enough.";
  MarkdownText view(words, nullptr);
  // The height of a copy of the view's document laid out at `width`.
  const auto fresh = [&](int width) {
    std::unique_ptr<QTextDocument> copy(view.document()->clone());
    copy->setTextWidth(width);
    return static_cast<int>(copy->size().height()) + 2;
  };
  // The first question makes the text edit lay its document out at its own
  // width.
  (void)view.heightForWidth(300);
  const int wide = view.heightForWidth(600);
  EXPECT_EQ(wide, fresh(600));
  EXPECT_EQ(view.heightForWidth(600), wide);
  const int narrow = view.heightForWidth(120);
  EXPECT_GT(narrow, wide);
  EXPECT_EQ(narrow, fresh(120));
  EXPECT_EQ(view.heightForWidth(600), wide);

  std::string longer = words;
  for (int i = 0; i < 6; ++i) longer += "\n\nAnd paragraph " + std::to_string(i) + ".";
  view.show_markdown(longer);
  const int grown = view.heightForWidth(600);
  EXPECT_GT(grown, wide + 5 * 10);
  EXPECT_EQ(grown, fresh(600));
  EXPECT_EQ(view.heightForWidth(120), fresh(120));
  EXPECT_EQ(view.heightForWidth(600), grown);

  view.show_markdown(words);
  EXPECT_EQ(view.heightForWidth(600), wide);
}

}  // namespace
}  // namespace mirvane::desktop
