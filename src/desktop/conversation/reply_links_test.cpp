#include "desktop/conversation/reply_links.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using K = LinkChoice::Kind;

TEST(ReplyLinksTest, EachLinkGoesWhereItsSchemeSays) {
  const std::filesystem::path folder = "/w/p";
  struct Case {
    const char* link;
    bool remote;
    K kind;
    const char* target;
  };
  const Case cases[] = {
      {"https://example.com/a", false, K::OpenExternal, "https://example.com/a"},
      {"  HTTP://Example.com ", false, K::OpenExternal, "HTTP://Example.com"},
      {"http://localhost:5173/", false, K::OpenInBrowser, "http://localhost:5173/"},
      {"http://127.0.0.1:8000", false, K::OpenInBrowser, "http://127.0.0.1:8000"},
      {"http://[::1]:3000/x", false, K::OpenInBrowser, "http://[::1]:3000/x"},
      {"https://example.com/a", true, K::OpenInBrowser, "https://example.com/a"},
      {"mailto:a@example.com", false, K::OpenExternal, "mailto:a@example.com"},
      {"vscode://file/x", false, K::AskExternal, "vscode://file/x"},
      {"tel:+123", false, K::AskExternal, "tel:+123"},
      {"javascript:alert(1)", false, K::Refuse, "javascript:alert(1)"},
      {"JavaScript:alert(1)", false, K::Refuse, "JavaScript:alert(1)"},
      {"data:text/html,<b>x</b>", false, K::Refuse, "data:text/html,<b>x</b>"},
      {"about:blank", false, K::Refuse, "about:blank"},
      {"http:nohost", false, K::Refuse, "http:nohost"},
      {"file:///w/p/a.md", false, K::OpenFile, "/w/p/a.md"},
      {"file://other-host/a.md", false, K::Refuse, "file://other-host/a.md"},
      {"src/main.cpp", false, K::OpenFile, "/w/p/src/main.cpp"},
      {"./docs/My%20Notes.md#intro", true, K::OpenFile, "/w/p/docs/My Notes.md"},
      {"/etc/hosts", false, K::OpenFile, "/etc/hosts"},
      {"", false, K::Refuse, ""},
  };
  for (const Case& c : cases) {
    const LinkChoice got = reply_link_choice(QString::fromUtf8(c.link), folder, c.remote);
    EXPECT_EQ(got.kind, c.kind) << c.link;
    EXPECT_EQ(got.target.toStdString(), c.target) << c.link;
  }
  // Without a folder a relative path leads nowhere.
  EXPECT_EQ(reply_link_choice("a.md", std::nullopt, false).kind, K::Refuse);
}

}  // namespace
}  // namespace mirvane::desktop
