/*
 * Checks the avatar letters and the copy text against literal items, including their fallbacks.
 */
#include "desktop/cards/carousel_item_texts.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

TEST(CarouselItemInitials, WordsHandlesAndFallback) {
  struct Case {
    const char* name;
    const char* handle;
    const char* initials;
  };
  // "@@@" has nothing left once its signs are removed, so it ends at the bullet just as two empty
  // texts do.
  const Case cases[] = {
      {"north wind", "", "NW"},
      {"red fox den", "", "RF"},
      {"  ", "@@river", "R"},
      {"\u00e9lan vital", "", "\u00e9V"},
      {"", "", "\u2022"},
      {" ", "@@@", "\u2022"},
      {"a\u3000b", "@x", "AB"},  // an ideographic space separates words
      {"Zoë", "", "Z"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(carousel_item_initials(c.name, c.handle), c.initials) << c.name << "|" << c.handle;
}

// The sources are filled from the weakest to the strongest, so each new text must take over from
// the last. The blank reply and the tab show that a blank stronger source is passed over.
TEST(CarouselItemCopyText, FirstNonBlankAsStored) {
  core::CarouselCardItem item;
  EXPECT_EQ(carousel_item_copy_text(item), std::nullopt);
  item.body = " body ";
  EXPECT_EQ(carousel_item_copy_text(item), " body ");
  item.reply = core::CarouselReply{};
  item.reply->body = "  ";
  EXPECT_EQ(carousel_item_copy_text(item), " body ");
  item.reply->body = "reply";
  EXPECT_EQ(carousel_item_copy_text(item), "reply");
  item.copy_text = "\t";
  EXPECT_EQ(carousel_item_copy_text(item), "reply");
  item.copy_text = " copy ";
  EXPECT_EQ(carousel_item_copy_text(item), " copy ");
}

}  // namespace
}  // namespace mirvane::desktop
