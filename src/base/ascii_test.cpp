#include "base/ascii.h"

#include <gtest/gtest.h>

namespace mirvane::base {

TEST(Ascii, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("MiXeD-09_Z"), "mixed-09_z");
  // Bytes of other scripts pass through untouched.
  EXPECT_EQ(ascii_lower("\xC3\x84Ä"), "\xC3\x84Ä");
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

}  // namespace mirvane::base
