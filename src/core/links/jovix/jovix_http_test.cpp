#include "core/links/jovix/jovix_http.h"

#include "platform/process.h"
#include "run_async.h"
#include "scoped_env.h"
#include "stub_http.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::core::jovix {
namespace {

namespace codec = base::codec;
using mirvane::testing::run_async;
using mirvane::testing::StubHttp;
using Answer = StubHttp::Answer;

SidecarEndpoint endpoint_for(const StubHttp& stub) {
  const std::string url = stub.url();
  const auto port = static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  return SidecarEndpoint{url, "jovix_local_t", port};
}

std::string call_error(const SidecarEndpoint& ep, const std::string& path) {
  auto r = run_async(jovix_call_json(ep, gateway_call(HttpMethod::get, path)));
  return r.ok() ? "" : r.error().full();
}

TEST(JovixHttp, UnsuccessfulAndUnreadableRepliesGiveTheirTexts) {
  // The stub's write of a body we stop reading must not end the test.
  platform::ignore_broken_pipe_signal();
  StubHttp stub({
      {"/v1/inactive", {409, R"({"error":{"code":"account_inactive","message":"account is expired"}})", {}}},
      {"/v1/numeric", {400, R"({"error":{"code":5,"message":"bad"}})", {}}},
      {"/v1/nomessage", {500, R"( {"error":{"code":"x"}} )", {}}},
      {"/v1/plain", {404, "nope\n", {}}},
      {"/v1/empty", {200, "", {}}},
      {"/v1/redirect", {302, " moved ", {{"Location", "http://example.com/"}}}},
      {"/v1/null", {200, "null", {}}},
      {"/v1/ok", {200, "{\"a\":1}\n", {}}},
      {"/v1/trailing", {200, "{} x", {}}},
      {"/v1/huge", {200, "\"" + std::string(kReplyBodyLimit + 10, 'a') + "\"", {}}},
      {"/v1/long", {500, std::string(10000, 'b'), {}}},
  });
  const auto ep = endpoint_for(stub);
  EXPECT_EQ(call_error(ep, "/v1/inactive"), "account_inactive: account is expired");
  EXPECT_EQ(call_error(ep, "/v1/numeric"), "jovix_error: bad");
  EXPECT_EQ(call_error(ep, "/v1/nomessage"), R"(jovix HTTP 500: {"error":{"code":"x"}})");
  EXPECT_EQ(call_error(ep, "/v1/plain"), "jovix HTTP 404: nope");
  EXPECT_EQ(call_error(ep, "/v1/empty").substr(0, 30), "invalid JSON from jovix /v1/em");
  EXPECT_TRUE(call_error(ep, "/v1/empty").starts_with("invalid JSON from jovix /v1/empty: : "));
  EXPECT_EQ(call_error(ep, "/v1/redirect"), "jovix HTTP 302: moved");
  EXPECT_EQ(call_error(ep, "/v1/null"), "");
  EXPECT_EQ(call_error(ep, "/v1/ok"), "");
  EXPECT_TRUE(call_error(ep, "/v1/trailing").starts_with("invalid JSON from jovix /v1/trailing: {} x: "));
  EXPECT_TRUE(call_error(ep, "/v1/huge").starts_with("invalid JSON from jovix /v1/huge: : "));
  EXPECT_LT(call_error(ep, "/v1/long").size(), 4200u);

  // The typed readers.
  StubHttp typed({
      {"/v1/messages", {200, R"({"sent":2})", {}}},
      {"/v1/accounts", {200, R"({"accounts":null})", {}}},
  });
  const auto tep = endpoint_for(typed);
  auto sent = run_async(jovix_send_message(tep, SendMessageReq{"a", "c", "hi", "markdown", {}}));
  ASSERT_FALSE(sent.ok());
  EXPECT_TRUE(sent.error().full().starts_with(R"(invalid JSON from jovix /v1/messages: {"sent":2}: missing field `ok`)"))
      << sent.error().full();
  auto list = run_async(jovix_call_record<AccountsResp>(tep, gateway_call(HttpMethod::get, "/v1/accounts")));
  ASSERT_FALSE(list.ok());
  EXPECT_TRUE(list.error().full().starts_with("invalid JSON from jovix /v1/accounts: "));
}

TEST(JovixHttp, IdsAreOnePathSegmentAndNoProxyIsUsed) {
  StubHttp proxy({});
  mirvane::testing::ScopedEnv env;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) env.set(name, proxy.url());
  env.set("no_proxy", std::nullopt);
  env.set("NO_PROXY", std::nullopt);
  StubHttp stub({{"/v1/events/evt_0123456789abcdef01234567/ack", {200, R"({"ok":true})", {}}}});
  const auto ep = endpoint_for(stub);
  EXPECT_TRUE(run_async(jovix_ack_event(ep, "evt_0123456789abcdef01234567")).ok());
  auto r = run_async(jovix_ack_event(ep, "a/../b c"));
  EXPECT_EQ(r.error().full(), "jovix HTTP 404: not found");
  EXPECT_EQ(stub.requests(), (std::vector<std::string>{"/v1/events/evt_0123456789abcdef01234567/ack",
                                                       "/v1/events/a%2F..%2Fb%20c/ack"}));
  EXPECT_TRUE(proxy.requests().empty());
}

TEST(JovixHttp, AGatewayThatIsNotThereCannotBeReached) {
  SidecarEndpoint ep{"http://127.0.0.1:1", "t", 1};
  auto r = run_async(jovix_call_json(ep, gateway_call(HttpMethod::del, "/v1/accounts/x")));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().full().starts_with("could not reach jovix at http://127.0.0.1:1/v1/accounts/x: "))
      << r.error().full();
}

}  // namespace
}  // namespace mirvane::core::jovix
