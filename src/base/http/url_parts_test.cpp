/*
 * Runs split_url over a table of URLs and compares every part with the expected one. For rows that
 * must fail, it asks only that the error has some text, so the parser's wording may change.
 */
#include "base/http/url_parts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mirvane::base::http {
namespace {

TEST(SplitUrl, PartsAsTheClientReadsThem) {
  struct Case {
    std::string text;
    bool any_scheme;
    bool ok;
    std::string scheme, host;
    std::optional<std::string> user, password, fragment;
  };
  const std::vector<Case> cases = {
      {"https://example.com/a?b=1", false, true, "https", "example.com", {}, {}, {}},
      {"HTTP://Example.com/", false, true, "http", "Example.com", {}, {}, {}},  // only the scheme is lower-cased
      {"https://u:p@127.0.0.1:8443/x#top", false, true, "https", "127.0.0.1", "u", "p", "top"},
      {"http://@host/", false, true, "http", "host", "", {}, {}},
      {"gopher2://host/x", true, true, "gopher2", "host", {}, {}, {}},
      {"gopher2://host/x", false, false, "", "", {}, {}, {}},
      {"not a url", false, false, "", "", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = split_url(c.text, c.any_scheme);
    ASSERT_EQ(got.ok(), c.ok);
    if (!got.ok()) {
      EXPECT_FALSE(got.error().message().empty());
      continue;
    }
    EXPECT_EQ(got->scheme, c.scheme);
    EXPECT_EQ(got->host, c.host);
    EXPECT_EQ(got->user, c.user);
    EXPECT_EQ(got->password, c.password);
    EXPECT_EQ(got->fragment, c.fragment);
  }
}

}  // namespace
}  // namespace mirvane::base::http
