/*
 * Table-driven checks of the ASCII helpers, weighted towards the edges of each range and the
 * inputs just outside them. Each loop streams the text under test into its failure message, which
 * is what tells the rows apart. The number table drives both parsers, so the worded and the
 * optional form are held to the same answers.
 */
#include "base/ascii.h"

#include <gtest/gtest.h>

namespace mirvane::base {

TEST(Ascii, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("MiXeD-09_Z"), "mixed-09_z");
  // Bytes of other scripts pass through untouched.
  EXPECT_EQ(ascii_lower("\xC3\x84Ä"), "\xC3\x84Ä");
  // Beyond plain matches, the rows cover unequal lengths, two empty texts, and a pair of non-ASCII
  // letters that must stay different because only A-Z is folded.
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"[PASS]", "[pass]", true}, {"Claude", "cLAUDE", true}, {"", "", true},
      {"ab", "abc", false},       {"a", "b", false},          {"\xC3\x84", "\xC3\xA4", false},
      {"@", "`", false},  // neighbours of A and a in the table
  };
  for (const auto& c : cases) EXPECT_EQ(eq_ignore_ascii_case(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(Ascii, NonDigits) {
  for (std::string_view digits : {"", "0", "0123456789", "007"}) EXPECT_FALSE(has_non_digit(digits)) << digits;
  // Signs, spaces and points count as non-digits here, even where the number parser would take a
  // leading plus. The last two texts are multi-byte characters, none of whose bytes lies in 0-9.
  for (std::string_view other : {"12a", "+1", "-1", " 1", "1.0", "\xd9\xa3", "\xef\xbc\x91"})
    EXPECT_TRUE(has_non_digit(other)) << other;
}

TEST(Ascii, UrlSchemes) {
  // "ab:" is the shortest form accepted: two characters, then the colon, with nothing needed after
  // it.
  for (std::string_view url : {"https://a.example", "file:///x", "git+ssh://h/r", "ab:", "x-y.z:1"})
    EXPECT_TRUE(has_url_scheme(url)) << url;
  // These fail for different reasons: no colon at all, a colon at index 0 or 1, a leading digit,
  // or a space before the colon.
  for (std::string_view other : {"", "C:\\dir", "c:/dir", "/abs/path", "rel/path.png", "1http://x", ":x", "a b:c"})
    EXPECT_FALSE(has_url_scheme(other)) << other;
}

TEST(Ascii, UnsignedDecimalsAndWhyNot) {
  constexpr std::string_view kEmpty = "cannot parse integer from empty string";
  constexpr std::string_view kDigit = "invalid digit found in string";
  constexpr std::string_view kLarge = "number too large to fit in target type";
  // A row without a `value` expects failure, and `error` must then equal the whole message.
  struct Case {
    std::string_view text;
    uint64_t max;
    std::optional<uint64_t> value;
    std::string_view error;
  } cases[] = {
      {"22", 65535, 22, ""},
      {"+22", 65535, 22, ""},
      {"0", 65535, 0, ""},
      {"007", 65535, 7, ""},
      {"65535", 65535, 65535, ""},
      {"65536", 65535, {}, kLarge},
      {"70000", 65535, {}, kLarge},
      {"99999x", 65535, {}, kLarge},  // the overflow comes before the letter
      {"", 65535, {}, kEmpty},
      {"+", 65535, {}, kDigit},
      {"-1", 65535, {}, kDigit},
      {"++1", 65535, {}, kDigit},
      {" 1", 65535, {}, kDigit},
      {"1a", 65535, {}, kDigit},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX, ""},
      {"18446744073709551616", UINT64_MAX, {}, kLarge},
      {"5", 5, 5, ""},
      {"6", 5, {}, kLarge},
  };
  for (const auto& c : cases) {
    auto r = parse_unsigned_worded(c.text, c.max);
    if (c.value) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().full();
      EXPECT_EQ(*r, *c.value) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().full(), c.error) << c.text;
    }
    // parse_u64_decimal takes no limit, so it can be compared only on rows that use the full
    // 64-bit range.
    if (c.max == UINT64_MAX) {
      EXPECT_EQ(parse_u64_decimal(c.text), c.value) << c.text;
    }
  }
  // The full-range rows hold digits only, so malformed text is tried on the optional form here.
  EXPECT_EQ(parse_u64_decimal("+"), std::nullopt);
}

}  // namespace mirvane::base
