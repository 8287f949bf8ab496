#include "core/links/cloud_agents/markdown_links.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

// Each link as "!dest" (images) or "dest", with what its range covers.
std::string found(std::string_view text) {
  std::string out;
  for (const auto& l : scan_markdown_links(text)) {
    out += (l.is_image ? "!" : "") + l.dest + "@" + std::string(text.substr(l.start, l.end - l.start)) + ";";
  }
  return out;
}

TEST(MarkdownLinks, ScanFindsInlineDestinationsAndLeavesCodeAlone) {
  struct Case {
    std::string text, links;
  };
  const Case cases[] = {
      {"![chart](files/a.png) and [r](<files/my report.pdf> 'Title')",
       "!files/a.png@files/a.png;files/my report.pdf@<files/my report.pdf>;"},
      {"```\n[a](x)\n```\n[b](y)", "y@y;"},
      {"~~~~\n[a](x)\n~~~~\n[b](y)", "y@y;"},
      {"````\n[a](x)\n```\n[b](y)", ""},             // a shorter run does not close
      {"```\n[a](x)\n~~~\n[b](y)", ""},              // nor the other character
      {"```\n[a](x)\n``` text\n[b](y)", ""},         // nor a run followed by text
      {"```js\n[a](x)\n   ```  \n[b](y)", "y@y;"},    // up to three spaces, white space after
      {"    ```\n[a](x)", "x@x;"},                    // four spaces: not a fence
      {"see `[a](x)` and ``[b](y)`` [c](z)", "z@z;"},
      {"an `unclosed [a](x)", "x@x;"},
      {"\\[a](x) [b](y)", "y@y;"},
      {"[a [nested] label](x)", "x@x;"},
      {"[a](b(c)d)", "b(c)d@b(c)d;"},
      {"[a](x \"title\") [b](y 'it''s') [c](z more text)", "x@x;y@y;z@z;"},
      {"[a](x \"t)\" )", "x@x;"},
      {"[a](x\ny)", ""},
      {"[a]()", ""},
      {"[a]( )", ""},
      {"[a](", ""},
      {"[a](\n<y z>)", "y z@<y z>;"},
      {"[a](<y\n>)", ""},
      {"[a](<y>\n)", ""},
      {"[a] (x)", ""},
      {"[a](x\\) y)", "x\\)@x\\);"},
      {"![i](data:image/png;base64,AAAA)", "!data:image/png;base64,AAAA@data:image/png;base64,AAAA;"},
      {"[[a](x)](y)", "y@y;"},
      {"![a](x)![b](y)", "!x@x;!y@y;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(found(c.text), c.links);
  }
}

TEST(MarkdownLinks, HostileRepliesAreScannedInLinearTime) {
  // Each of these makes a search that starts again at every opening
  // character take quadratic time: a quarter of a MiB of one, or a 10 MiB
  // reply of all of them, would not finish.
  auto repeat = [](std::string_view unit, size_t size) {
    std::string s;
    s.reserve(size + unit.size());
    while (s.size() < size) s += unit;
    return s;
  };
  const std::string_view units[] = {"[", "[a](", "[a](x", "[a](<x", "[a](x \"t\" ", "`` `", "[a](x(", "![a](<b> "};
  std::string all;
  for (auto u : units) {
    SCOPED_TRACE(u);
    EXPECT_TRUE(scan_markdown_links(repeat(u, 256u << 10)).empty());
    all += u;
  }
  EXPECT_TRUE(scan_markdown_links(repeat(all, 10u << 20)).empty());
  // A well-formed reply still yields all its links.
  EXPECT_EQ(scan_markdown_links(repeat("[a](x) ", 1u << 20)).size(), (1u << 20) / 7 + 1);
}

TEST(MarkdownLinks, TargetsAndReplacement) {
  EXPECT_EQ(markdown_link_target("/t/files/1_0_a.png"), "/t/files/1_0_a.png");
  EXPECT_EQ(markdown_link_target("/t/my files/a (1).png"), "</t/my files/a (1).png>");

  auto [same, none] = replace_markdown_link("[a](x)", "", "/p");
  EXPECT_EQ(same, "[a](x)");
  EXPECT_FALSE(none);
  auto [plain, nothing] = replace_markdown_link("no links (x)", "x", "/p");
  EXPECT_EQ(plain, "no links (x)");
  EXPECT_FALSE(nothing);
  auto [both, hit] = replace_markdown_link("![a]( x 't') and [b](x) and `[c](x)`", " x ", "/p q");
  EXPECT_EQ(both, "![a]( </p q> 't') and [b](</p q>) and `[c](x)`");
  EXPECT_TRUE(hit);

  struct Case {
    std::string text;
    std::vector<std::string> candidates;
    std::string result;
  };
  const Case cases[] = {
      {"[r](files/my%20report.pdf)", {"files/my report.pdf"}, "[r](/l)"},
      {"[r](files/a.pdf?raw=1)", {"files/a.pdf"}, "[r](/l)"},
      {"[r](files/a.pdf#page=2)", {"files/a.pdf"}, "[r](/l)"},
      {"[r](%E6%97%A5%E6%9C%AC.txt)", {"日本.txt"}, "[r](/l)"},
      {"[r](a%2)", {"a%2"}, "[r](/l)"},
      {"[r](a%zz)", {"a%zz"}, "[r](/l)"},
      {"[r](a%+1)", {"a%+1"}, "[r](/l)"},
      {"[r](a+b)", {"a b"}, "[r](a+b)"},
      {"[r](%日本)", {"%日本"}, "[r](/l)"},
      {"[r](x)", {}, "[r](x)"},
      {"[r](x) [s](y)", {" x"}, "[r](x) [s](y)"},  // candidates are not trimmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto [text, replaced] = replace_markdown_links(c.text, c.candidates, "/l");
    EXPECT_EQ(text, c.result);
    EXPECT_EQ(replaced, c.result != c.text);
  }
  EXPECT_EQ(markdown_percent_decode("%ff%41"), "\xef\xbf\xbd" "A");
}

}  // namespace
}  // namespace mirvane::core
