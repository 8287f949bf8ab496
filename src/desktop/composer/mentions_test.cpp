/*
 * Checks the mention search, the entry list, the insertion, the list state and the offset
 * conversion, all without a widget. The first, third and last run tables of cases, with non-ASCII
 * text written as byte escapes so that the offsets can be counted.
 */
#include "desktop/composer/mentions.h"

#include <QString>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// Cursors count bytes: the full-width sign and the character after it take three each, so that
// mention ends at 6. A cursor past the end, 9 in "@a", is refused as well.
TEST(Mentions, QueryAtTheCursor) {
  struct Case {
    std::string text;
    size_t cursor;
    std::optional<MentionQuery> out;
  } cases[] = {
      {"@", 1, MentionQuery{0, 1, ""}},
      {"hi @al", 6, MentionQuery{3, 6, "al"}},
      {"hi @al more", 6, MentionQuery{3, 6, "al"}},
      {"hi @al more", 11, std::nullopt},  // white space between
      {"mail me@host", 12, std::nullopt},  // an e-mail address
      {"x.@a", 4, std::nullopt},
      {"x_@a", 4, std::nullopt},
      {"\xc3\xa9@a", 4, std::nullopt},  // after a letter outside ASCII
      {"(@bo", 4, MentionQuery{1, 4, "bo"}},
      {"\xef\xbc\xa0\xe5\xb0\x8f", 6, MentionQuery{0, 6, "\xe5\xb0\x8f"}},  // full-width sign
      {"\xe4\xbd\xa0\xef\xbc\xa0x", 7, std::nullopt},  // after a CJK letter
      {"no sign", 7, std::nullopt},
      {"@a", 9, std::nullopt},
      // A cursor inside a character gives nothing, not half of it.
      {"@\xe5\xb0\x8f", 2, std::nullopt},
      {"@\xe5\xb0\x8f", 3, std::nullopt},
      {"@\xe5\xb0\x8f", 4, MentionQuery{0, 4, "\xe5\xb0\x8f"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mention_query_at(c.text, c.cursor), c.out);
  }
}

TEST(Mentions, EntriesEveryoneFirstThenBotsInOrder) {
  const std::vector<MentionBot> bots{{"Alice", "🦊", "b1"}, {"Bob", "B", "b2"}, {"Walrus", "", "b3"}};
  // Collects the inserted values, so the everyone entry reads "all" whatever its translated label.
  auto labels = [&](std::string_view q) {
    std::vector<std::string> out;
    for (const auto& e : mention_entries(q, bots)) out.push_back(e.value);
    return out;
  };
  EXPECT_EQ(labels(""), (std::vector<std::string>{"all", "Alice", "Bob", "Walrus"}));
  // "al" begins "all", starts "Alice" and lies inside "Walrus": bots match anywhere in the name.
  EXPECT_EQ(labels("al"), (std::vector<std::string>{"all", "Alice", "Walrus"}));
  EXPECT_EQ(labels("EVERY"), (std::vector<std::string>{"all"}));
  EXPECT_EQ(labels("bo"), (std::vector<std::string>{"Bob"}));
  EXPECT_TRUE(labels("zz").empty());
  const std::vector<MentionEntry> all = mention_entries("", bots);
  EXPECT_TRUE(all.front().everyone);
  // A bot's entry carries its avatar for the row.
  EXPECT_EQ(all[1].avatar, "🦊");
  EXPECT_EQ(all[1].seed, "b1");
  EXPECT_FALSE(all[1].everyone);
}

// "@b  x" loses one of its two spaces and gains one with the value, so both remain and the cursor
// lands between them at 5. In the fourth case a full-width sign comes back as the one-byte "@": 3
// + 1 + 5 = 9.
TEST(Mentions, InsertReplacesTheMentionAndOneSpace) {
  struct Case {
    std::string text;
    size_t cursor;
    std::string value;
    std::optional<MentionInsert> out;
  } cases[] = {
      {"hi @al", 6, "all", MentionInsert{"hi @all ", 8}},
      {"hi @al there", 6, "all", MentionInsert{"hi @all there", 8}},
      {"@b  x", 2, "Bob", MentionInsert{"@Bob  x", 5}},
      {"\xe4\xbd\xa0 \xef\xbc\xa0", 7, "Bob", MentionInsert{"\xe4\xbd\xa0 @Bob ", 9}},
      {"plain", 5, "Bob", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(insert_mention(c.text, c.cursor, c.value), c.out);
  }
}

// Three steps down over three entries stop at 2. Reading with a count of 2 gives 1, and the first
// step up starts from there, so the second already finds the top. Moving after close opens the
// list again.
TEST(Mentions, StateOpensOnGroupTextAndClampsItsIndex) {
  MentionState s;
  s.text_changed(false);
  EXPECT_FALSE(s.open());
  s.text_changed(true);
  EXPECT_TRUE(s.open());
  s.move(+1, 3);
  s.move(+1, 3);
  s.move(+1, 3);
  EXPECT_EQ(s.index(3), 2u);
  EXPECT_EQ(s.index(2), 1u);
  s.move(-1, 2);
  s.move(-1, 2);
  EXPECT_EQ(s.index(2), 0u);
  s.close();
  EXPECT_FALSE(s.open());
  s.move(+1, 2);
  EXPECT_TRUE(s.open());
  s.text_changed(true);
  EXPECT_EQ(s.index(5), 0u);
}

TEST(Mentions, OffsetsBetweenUtf16AndUtf8) {
  // "a", U+00E9, U+1F600 (a surrogate pair), U+4F60.
  const std::string text = "a\xc3\xa9\xf0\x9f\x98\x80\xe4\xbd\xa0";
  const QString q = QString::fromStdString(text);
  // The pair takes UTF-16 units 2 and 3 and bytes 3 to 6, so 4 maps to 7. Each position lies on a
  // character boundary, where the conversion works both ways.
  const std::pair<int, size_t> cases[] = {{0, 0}, {1, 1}, {2, 3}, {4, 7}, {5, 10}};
  for (const auto& [u16, u8] : cases) {
    EXPECT_EQ(utf8_offset(q, u16), u8);
    EXPECT_EQ(utf16_offset(text, u8), u16);
  }
}

}  // namespace
}  // namespace mirvane::desktop
