/*
 * Pins down the mention helpers with literal texts, cursors and expected byte offsets. The cases
 * cover which sign counts as a mention, the order of the menu's entries, the text and cursor after
 * an insertion, and the conversion from UTF-16 positions.
 */
#include "desktop/bots/mention_query.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

TEST(MentionQueryAt, FindsTheMentionBeingTyped) {
  struct Case {
    std::string text;
    std::optional<MentionQuery> out;
  } cases[] = {
      {"@", MentionQuery{0, 1, ""}},
      {"hi @ad", MentionQuery{3, 6, "ad"}},
      {"hi \uFF20ad", MentionQuery{3, 8, "ad"}},
      {"(@bo", MentionQuery{1, 4, "bo"}},
      {"mail me@host", std::nullopt},
      {"v1@x", std::nullopt},
      {"a.@x", std::nullopt},
      {"a_@x", std::nullopt},
      {"\u00e9@x", std::nullopt},
      {"@ada lovelace", std::nullopt},
      {"no sign", std::nullopt},
      {"@a @b c", std::nullopt},
      {"", std::nullopt},
  };
  // The cursor is the size in bytes, so the full-width case ends at 8: three for "hi ", three for
  // the sign and two for "ad".
  for (const Case& c : cases) EXPECT_EQ(mention_query_at(c.text, c.text.size()), c.out) << c.text;
  // The cursor inside the text, past it, or inside a character.
  EXPECT_EQ(mention_query_at("@ab cd", 3), (MentionQuery{0, 3, "ab"}));
  EXPECT_EQ(mention_query_at("@ab", 4), std::nullopt);
  // The accented letter fills bytes 1 and 2, so a cursor at 2 would split it.
  EXPECT_EQ(mention_query_at("@\u00e9", 2), std::nullopt);
}

TEST(MentionTargets, EveryoneThenMatchingMembers) {
  core::Bot a;
  a.id = "bot_a";
  a.name = "Ada Lovelace";
  core::Bot b;
  b.id = "bot_b";
  b.name = "Bob";
  // Collects the inserted text rather than the shown name, which is why the entry for everyone
  // appears as "all".
  auto names = [&](std::string_view q) {
    std::vector<std::string> out;
    for (const auto& t : mention_targets(q, {a, b})) out.push_back(t.insert);
    return out;
  };
  EXPECT_EQ(names(""), (std::vector<std::string>{"all", "Ada Lovelace", "Bob"}));
  // Lower-cased to "al", this begins "all", while "ada lovelace" has no "al" in it.
  EXPECT_EQ(names("AL"), (std::vector<std::string>{"all"}));
  EXPECT_EQ(names("eve"), (std::vector<std::string>{"all"}));
  EXPECT_EQ(names("ob"), (std::vector<std::string>{"Bob"}));
  EXPECT_EQ(names("love"), (std::vector<std::string>{"Ada Lovelace"}));
  EXPECT_EQ(names("zzz"), std::vector<std::string>{});
  EXPECT_EQ(mention_targets("", {}).at(0).name, "Everyone");
}

TEST(InsertMention, ReplacesTheTypedQuery) {
  EXPECT_EQ(insert_mention("hi @al", 6, "all"), (MentionInsert{"hi @all ", 8}));
  // The new cursor is 4 for "hi @", 12 for the name and 1 for the space, 17 in all.
  EXPECT_EQ(insert_mention("hi @ad rest", 6, "Ada Lovelace"), (MentionInsert{"hi @Ada Lovelace rest", 17}));
  // The full-width sign is replaced by a plain "@", which shortens the text by two bytes.
  EXPECT_EQ(insert_mention("\uFF20b", 4, "Bob"), (MentionInsert{"@Bob ", 5}));
  // The cursor moved away from the mention: nothing changes.
  EXPECT_EQ(insert_mention("hi @ad rest", 11, "Bob"), std::nullopt);
}

TEST(Utf8OffsetOf, ConvertsTheInputsCursor) {
  EXPECT_EQ(utf8_offset_of("hi \uFF20ad", 6), 8u);
  // The emoji is two UTF-16 units but four bytes, so position 3 is byte 1 + 4.
  EXPECT_EQ(utf8_offset_of("a\U0001F600b", 3), 5u);
  EXPECT_EQ(utf8_offset_of("a\U0001F600b", 2), std::nullopt);
  EXPECT_EQ(utf8_offset_of("ab", 3), std::nullopt);
  EXPECT_EQ(utf8_offset_of("", 0), 0u);
}

}  // namespace
}  // namespace mirvane::desktop
