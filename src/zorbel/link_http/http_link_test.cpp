#include "zorbel/link_http/http_link.h"

#include "zorbel/link_http/poll.h"

#include <gtest/gtest.h>

#include <map>

namespace zorbel {
namespace {

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(HttpPostJudge, StatusesAndBodies) {
  HttpLink with_token{"https://h", "m", std::string("t"), std::nullopt};
  HttpLink pairing{"https://h", "m", std::nullopt, std::nullopt};
  struct Case {
    const HttpLink* link;
    unsigned status;
    const char* body;
    const char* error;  // nullptr: success
    bool unauthorized;
  } cases[] = {
      {&with_token, 401, "", "POST /machine/poll: unauthorized", true},
      {&pairing, 403, "", "POST /machine/poll: unauthorized", true},
      {&with_token, 403, "", "POST /machine/poll: HTTP 403 Forbidden", false},
      {&with_token, 500, "{}", "POST /machine/poll: HTTP 500 Internal Server Error", false},
      {&with_token, 404, "{}", "POST /machine/poll: HTTP 404 Not Found", false},
      {&with_token, 299, "  \n", nullptr, false},
      {&with_token, 200, "{\"a\":1}", nullptr, false},
      {&with_token, 204, "", nullptr, false},
  };
  for (const auto& c : cases) {
    auto got = http_post_judge(*c.link, "/machine/poll", HttpPostReply{c.status, c.body});
    if (c.error == nullptr) {
      EXPECT_TRUE(got.ok()) << c.status;
      continue;
    }
    ASSERT_FALSE(got.ok()) << c.status;
    EXPECT_EQ(got.error().full(), c.error);
    EXPECT_EQ(unauthorized_in_chain(got.error()), c.unauthorized) << c.status;
  }
  auto blank = http_post_judge(with_token, "/p", HttpPostReply{200, " "});
  EXPECT_TRUE(blank->is_null());
  auto bad = http_post_judge(with_token, "/machine/send", HttpPostReply{200, "{nope"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "POST /machine/send: invalid JSON");
  EXPECT_GE(bad.error().chain().size(), 2u);
}

TEST(HttpLinkNew, BaseUrlAndProxyChoice) {
  auto direct = http_link_new("wss://hub.example/x/", "m", std::nullopt, env_of({}));
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(direct->base, "https://hub.example/x");
  EXPECT_FALSE(direct->proxy.has_value());

  auto proxied = http_link_new("https://hub.example", "m", std::string("t"),
                               env_of({{"HTTPS_PROXY", "http://u:p@proxy.test:3128"}}));
  ASSERT_TRUE(proxied.ok());
  EXPECT_EQ(proxied->proxy, "http://u:p@proxy.test:3128");

  auto loopback = http_link_new("http://127.0.0.1:9", "m", std::nullopt,
                                env_of({{"HTTP_PROXY", "http://proxy.test:3128"}}));
  ASSERT_TRUE(loopback.ok());
  EXPECT_FALSE(loopback->proxy.has_value());

  auto socks = http_link_new("https://hub.example", "m", std::nullopt,
                             env_of({{"HTTPS_PROXY", "socks5://u:secret@proxy.test:1080"}}));
  ASSERT_FALSE(socks.ok());
  EXPECT_EQ(socks.error().full().find("secret"), std::string::npos);

  auto ftp = http_link_new("ftp://hub.example", "m", std::nullopt, env_of({}));
  ASSERT_FALSE(ftp.ok());
  EXPECT_EQ(ftp.error().full(), "hub url must start with http(s):// or ws(s)://: ftp://hub.example");
}

TEST(HttpPollBody, AckAndWait) {
  EXPECT_EQ(http_poll_body(std::nullopt), R"({"ack":null,"wait_ms":25000})");
  EXPECT_EQ(http_poll_body(std::nullopt).size(), 28u);
  EXPECT_EQ(http_poll_body(7), R"({"ack":7,"wait_ms":25000})");
}

}  // namespace
}  // namespace zorbel
