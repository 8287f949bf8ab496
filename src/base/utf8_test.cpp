#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::base {
namespace {

TEST(Utf8, TrimUnicodeSpace) {
  struct Row {
    std::string in, want;
  };
  const Row rows[] = {
      {"", ""},
      {"   ", ""},
      {" \t\nDone\r\n", "Done"},
      {"\u3000完成\u3000", "完成"},          // ideographic space
      {"\u00a0a b\u2009", "a b"},          // no-break and thin space stay inside only
      {"\u200bx", "\u200bx"},              // zero-width space is not white space
      {"\xff x \xff", "\xff x \xff"},      // invalid bytes are never trimmed
      {" \xe3\x80", "\xe3\x80"},           // a cut character at the end stays
  };
  for (const auto& r : rows) EXPECT_EQ(trim_unicode_space(r.in), r.want) << r.in;
}

TEST(Utf8, ValidityAtAnyOffsetFromTheAsciiRuns) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"\xC3\xA9", true},          // é
      {"\xE6\x97\xA5", true},      // 日
      {"\xF0\x9F\x98\x80", true},  // an emoji
      {"\x80", false},              // a lone continuation byte
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xFF", false},
  };
  // Each sequence after 0 to 17 ASCII bytes and before 0 to 9 more, so it
  // falls on every place of the eight-byte steps.
  for (const auto& c : cases) {
    for (size_t before = 0; before < 18; ++before) {
      for (size_t after = 0; after < 10; ++after) {
        const std::string text = std::string(before, 'a') + c.bytes + std::string(after, 'z');
        EXPECT_EQ(is_valid_utf8(text), c.valid) << before << " " << after << " " << c.bytes.size();
      }
    }
  }
}

TEST(Utf8, CodePointsCountEachStrayByteAsOne) {
  const struct {
    std::string_view text;
    size_t count;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9\xE6\x97\xA5", 2},         // é日
      {"\xF0\x9F\x98\x80!", 2},            // an emoji and "!"
      {"a\xFF" "b", 3},                      // a byte no sequence starts with
      {"\xE6\x97", 2},                      // cut short: two stray bytes
      {"\xC0\xAF", 2},                      // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_code_points(c.text), c.count) << c.text;
}

}  // namespace
}  // namespace mirvane::base
