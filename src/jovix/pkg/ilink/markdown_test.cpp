/*
 * Checks strip_markdown against a table of exact outputs, with the stress on where a web address
 * starts and ends, because marks inside one must survive while the same marks beside it go.
 */
#include "jovix/pkg/ilink/markdown.h"

#include <gtest/gtest.h>

namespace jovix::ilink {
namespace {

using namespace std::string_literals;

TEST(StripMarkdown, RemovesMarksButKeepsAddresses) {
  // The full-width comma and full stop end an address, so the "__z__" after one loses its marks.
  // The NUL row is built from "s" literals because a plain literal would be cut at its first zero
  // byte when turned into a std::string.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"## Title\nbody", "Title\nbody"},
      {"#### deep\n  # indented\n#nospace", "#### deep\n  # indented\n#nospace"},
      {"### ## twice", "## twice"},
      {"a **bold** and `code` and __under__", "a bold and code and under"},
      {"```\nblock\n```", "\nblock\n"},
      {"*one* _two_ [link](x) - item\n> quote\n1. n", "*one* _two_ [link](x) - item\n> quote\n1. n"},
      {"see https://x.org/a__b__c/ and __x__", "see https://x.org/a__b__c/ and x"},
      {"http://a.b/`q` **s**", "http://a.b/q s"},
      {"go https://例子.cn/x__y__，__z__", "go https://例子.cn/x__y__，z"},
      {"a https://b.c/__d__。__e__ f", "a https://b.c/__d__。e f"},
      {"(https://a.b/**c**)", "(https://a.b/c)"},  // the address ends at "*"
      {"https:// alone **x**", "https:// alone x"},
      {"two http://a/__1 http://b/__2", "two http://a/__1 http://b/__2"},
      {"nul\0"s "7\0"s " kept **x** http://a/__", "nul\0"s "7\0"s " kept x http://a/__"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(strip_markdown(in), want) << in;
}

}  // namespace
}  // namespace jovix::ilink
