/*
 * Pins down what the three display filters escape and what they leave alone, using tables of input
 * and exact expected output. In the tables a single backslash escape makes the real character,
 * while a doubled backslash stands for the escape text the filter should print.
 */
#include "base/visible_text.h"

#include <gtest/gtest.h>

namespace mirvane::base {
namespace {

TEST(VisibleText, ControlsAndDirectionChangesAreShownNotObeyed) {
  struct Case {
    std::string in;
    bool keep_lines;
    std::string out;
  };
  // The NUL case passes an explicit length, since a plain literal would end at the NUL. In the
  // malformed case 0xff and a lone 0xc3 each start no sequence, so two bytes give two U+FFFD.
  const Case cases[] = {
      {"Laptop", false, "Laptop"},
      {"caf\u00e9 \u65e5\u672c \U0001F600", false, "caf\u00e9 \u65e5\u672c \U0001F600"},
      {"\x1b]0;owned\x07name", false, "\\x1b]0;owned\\x07name"},
      {"\x1b[2J\x1b[31mred", false, "\\x1b[2J\\x1b[31mred"},
      {"abc\u202Egnp.exe", false, "abc\\u202egnp.exe"},
      {"\u2066x\u2069 \u200F \u061C \u202A", false, "\\u2066x\\u2069 \\u200f \\u061c \\u202a"},
      {std::string("nul\0x", 5), false, "nul\\x00x"},
      {"del\x7f c1\u0085\u009b", false, "del\\x7f c1\\u0085\\u009b"},
      {"a\nb\tc\r", false, "a\\x0ab\\x09c\\x0d"},
      {"a\nb\tc\r", true, "a\nb\tc\\x0d"},
      {"back\\slash", false, "back\\slash"},
      {"one\u2028two\u2029", true, "one\\u2028two\\u2029"},
      {"zero\u200Bwidth\u2060join\uFEFF", false, "zero\\u200bwidth\\u2060join\\ufeff"},
      // Blank fillers that could push the rest of a text out of sight.
      {"ok\u2800\u2800\u3164\uFFA0\u115F\u1160\u00AD\u034F\u180E\u2062then",
       false, "ok\\u2800\\u2800\\u3164\\uffa0\\u115f\\u1160\\u00ad\\u034f\\u180e\\u2062then"},
      // Joiners inside emoji and scripts stay.
      {"\U0001F469\u200D\U0001F4BB \u0645\u200C\u06CC", false, "\U0001F469\u200D\U0001F4BB \u0645\u200C\u06CC"},
      {"bad\xff\xc3", false, "bad\uFFFD\uFFFD"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    // Names the failing input, as the cases share one assertion.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(visible_text(c.in, c.keep_lines), c.out);
  }
}

// Prose and code keep their lines, tabs, joiners and controls; only what
// would reorder them is shown.
TEST(VisibleText, BidiOnlyLeavesTheRestAsWritten) {
  struct Case {
    std::string in;
    std::string out;
  };
  // ESC, CR and the zero-width joiner are expected back raw here, although visible_text would
  // escape the first two.
  const Case cases[] = {
      {"cat ~/.bashrc #\u202E; rm -rf ~ \u2066", "cat ~/.bashrc #\\u202e; rm -rf ~ \\u2066"},
      {"\u202A\u202B\u202C\u202D \u2067\u2068\u2069 \u200E\u200F\u061C",
       "\\u202a\\u202b\\u202c\\u202d \\u2067\\u2068\\u2069 \\u200e\\u200f\\u061c"},
      {"line\r\n\tcode\x1b \U0001F469\u200D\U0001F4BB \u05E9\u05DC\u05D5\u05DD",
       "line\r\n\tcode\x1b \U0001F469\u200D\U0001F4BB \u05E9\u05DC\u05D5\u05DD"},
      {"bad\xff", "bad\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(visible_bidi(c.in), c.out);
  }
}

// JSON text stays JSON of the same value; what a writer leaves raw inside its
// strings is escaped.
TEST(VisibleText, JsonKeepsItsValue) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"{\n  \"name\": \"Laptop\"\n}", "{\n  \"name\": \"Laptop\"\n}"},
      {"[\"abc\u202Egnp\", \"del\x7f\", \"c1\u009b\"]",
       "[\"abc\\u202egnp\", \"del\\u007f\", \"c1\\u009b\"]"},
      {"\"\\u001b[31m \u2066x\u2069\"", "\"\\u001b[31m \\u2066x\\u2069\""},
      {"\"caf\u00e9 \U0001F600\"", "\"caf\u00e9 \U0001F600\""},
      {"\"bad\xff\"", "\"bad\uFFFD\""},
      {"\"summarise\u2800\u2800\u200B then run\"", "\"summarise\\u2800\\u2800\\u200b then run\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(visible_json(c.in), c.out);
  }
}

}  // namespace
}  // namespace mirvane::base
