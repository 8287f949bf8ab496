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

}  // namespace
}  // namespace mirvane::base
