#include "core/links/remote/sign_in_text.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::core::remote {
namespace {

const std::string kState(64, 'a');
const std::string kOther(64, 'b');

TEST(SignInText, StateIsFreshLowercaseHex) {
  const std::string a = new_sign_in_state(), b = new_sign_in_state();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
}

TEST(SignInText, AddressAppendsItsThreePairsAfterTheSitesQuery) {
  auto plain = sign_in_address("https://account.example", 4242, "s1", "my box&co");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain,
            "https://account.example/connect/mirvane?callback=http%3A%2F%2F127.0.0.1%3A4242%2Fapi%2Fwumbra"
            "%2Flogin%2Fcallback&state=s1&device=my+box%26co");
  // A base with a query of its own: the path text lands in that query, and
  // the three pairs follow it.
  auto with_query = sign_in_address("https://account.example/base?x=1", 1, "s", "d");
  ASSERT_TRUE(with_query.ok());
  EXPECT_EQ(*with_query,
            "https://account.example/base?x=1/connect/mirvane&callback=http%3A%2F%2F127.0.0.1%3A1%2Fapi%2Fwumbra%2Flogin%2Fcallback&state=s&device=d");
  EXPECT_FALSE(sign_in_address("not a url", 1, "s", "d").ok());
}

TEST(SignInText, PastedLines) {
  struct Case {
    std::string line;
    std::optional<std::string> code;  // none with an empty error: empty result
    std::string error;
  };
  const std::string url = "http://127.0.0.1:5555/api/wumbra/login/callback?code=abc&state=" + kState;
  const Case cases[] = {
      {"  \n", std::nullopt, ""},
      {"\"<" + url + ">\"\n", "abc", ""},
      {url + "#frag", "abc", ""},
      {"/api/wumbra/login/callback?state=" + kState + "&code=p%2Bq+r", "p+q r", ""},
      {"??code=xyz&state=" + kState, "xyz", ""},
      {"  bare-code-123 \r\n", "bare-code-123", ""},
      {"two words", std::nullopt, "Please paste the redirected callback URL or authorization code."},
      {"http://127.0.0.1/cb?code=abc&state=" + kOther, std::nullopt,
       "The pasted URL belongs to a different sign-in session. Please paste the URL from this session."},
      // Without this session's state a code could come from someone else's
      // sign-in, so a URL must carry it, and a missing one is named so.
      {"http://127.0.0.1/cb?code=abc&state=", std::nullopt,
       "The pasted URL has no sign-in state. Please paste the whole redirected URL from this session."},
      {"?code=abc", std::nullopt,
       "The pasted URL has no sign-in state. Please paste the whole redirected URL from this session."},
      {"http://127.0.0.1/cb?state=" + kOther + "&state=" + kState + "&code=last", "last", ""},
      {"http://127.0.0.1/cb?state=" + kState, std::nullopt, "No authorization code found in the pasted URL."},
      {"http://127.0.0.1/cb?state=" + kState + "&code=", std::nullopt, "No authorization code found in the pasted URL."},
      // A text that looks like an address but does not parse is a bare code.
      {"http://[bad", "http://[bad", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto r = parse_pasted_sign_in(c.line, kState);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().full(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().full();
    EXPECT_EQ(*r, c.code);
  }
}

}  // namespace
}  // namespace mirvane::core::remote
