#include "core/links/jovix/jovix_http.h"

#include "platform/process.h"
#include "run_async.h"
#include "scoped_env.h"
#include "stub_http.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// A gateway that answers every connection with `reply` as written (head and
// body bytes), keeping the connection open afterwards when `hold` is set,
// and remembers each request's text.
class ScriptedGateway {
 public:
  explicit ScriptedGateway(std::string reply, bool hold = false) : reply_(std::move(reply)), hold_(hold) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedGateway() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    for (int c : held_) ::close(c);
  }

  SidecarEndpoint endpoint() const {
    return SidecarEndpoint{"http://127.0.0.1:" + std::to_string(port_), "jovix_local_t", port_};
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping_) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string req;
      char buf[4096];
      // The head, then as much body as it declares.
      for (;;) {
        const auto end = req.find("\r\n\r\n");
        if (end != std::string::npos) {
          const auto cl = req.find("Content-Length: ");
          const std::size_t want =
              cl != std::string::npos && cl < end ? std::stoul(req.substr(cl + 16)) : 0;
          if (req.size() >= end + 4 + want) break;
        }
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mu_);
        requests_.push_back(req);
      }
      if (::write(c, reply_.data(), reply_.size()) < 0) {}
      if (hold_) {
        held_.push_back(c);
      } else {
        ::shutdown(c, SHUT_WR);
        ::close(c);
      }
    }
  }

  std::string reply_;
  bool hold_ = false;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> requests_;
  std::vector<int> held_;
};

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

// What goes out: the method, the token, the agent's name, the body's type
// and no Accept header when none is asked for.
TEST(JovixHttp, RequestsCarryTheTokenAndTheirMethod) {
  ScriptedGateway gw("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\":true}");
  const auto ep = gw.endpoint();
  auto body = codec::parse_value(R"({"a":1})");
  auto posted = run_async(jovix_call_json(ep, gateway_call(HttpMethod::post, "/v1/p", std::move(*body))));
  ASSERT_TRUE(posted.ok()) << posted.error().full();
  ASSERT_TRUE(run_async(jovix_call_json(ep, gateway_call(HttpMethod::del, "/v1/d"))).ok());
  Exchange bare;
  bare.path = "/v1/g";
  bare.accept.clear();
  auto got = run_async(jovix_exchange(ep, bare));
  ASSERT_TRUE(got.ok()) << got.error().full();
  const auto reqs = gw.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_TRUE(reqs[0].starts_with("POST /v1/p HTTP/1.1\r\n")) << reqs[0];
  EXPECT_TRUE(reqs[1].starts_with("DELETE /v1/d HTTP/1.1\r\n")) << reqs[1];
  EXPECT_TRUE(reqs[2].starts_with("GET /v1/g HTTP/1.1\r\n")) << reqs[2];
  for (const auto& r : reqs) {
    EXPECT_NE(r.find("\r\nAuthorization: Bearer jovix_local_t\r\n"), std::string::npos) << r;
    EXPECT_NE(r.find("\r\nUser-Agent: " + jovix_user_agent() + "\r\n"), std::string::npos) << r;
  }
  EXPECT_NE(reqs[0].find("\r\nContent-Type: application/json\r\n"), std::string::npos) << reqs[0];
  EXPECT_TRUE(reqs[0].ends_with("\r\n\r\n{\"a\":1}")) << reqs[0];
  EXPECT_NE(reqs[1].find("\r\nAccept: application/json\r\n"), std::string::npos) << reqs[1];
  EXPECT_EQ(reqs[2].find("Accept:"), std::string::npos) << reqs[2];
}

// Bytes that are not UTF-8 are replaced in a reply read as text (so an
// error quotes them as U+FFFD) and kept in one read raw.
TEST(JovixHttp, ARepliedBodyThatIsNotUtf8IsCleanedUnlessRaw) {
  ScriptedGateway gw("HTTP/1.1 500 X\r\nContent-Length: 6\r\nContent-Type: text/plain\r\n\r\nbad \xff!");
  const auto ep = gw.endpoint();
  EXPECT_EQ(call_error(ep, "/v1/x"), "jovix HTTP 500: bad \xEF\xBF\xBD!");
  Exchange raw;
  raw.path = "/v1/x";
  raw.raw = true;
  auto got = run_async(jovix_exchange(ep, raw));
  ASSERT_TRUE(got.ok()) << got.error().full();
  EXPECT_EQ(got->status, 500u);
  EXPECT_EQ(got->body, "bad \xff!");
  EXPECT_EQ(got->content_type, "text/plain");
  EXPECT_TRUE(got->complete);
}

// The time limit covers the whole exchange: a gateway that never answers
// cannot be reached, one that stops inside its body leaves a reply whose
// body is unread.
TEST(JovixHttp, ASlowGatewayMeetsTheTimeLimit) {
  ScriptedGateway silent("", true);
  Exchange x;
  x.path = "/v1/slow";
  x.limit = std::chrono::milliseconds(300);
  auto none = run_async(jovix_exchange(silent.endpoint(), x));
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(none.error().full().starts_with("could not reach jovix at " + silent.endpoint().base_url + "/v1/slow: "))
      << none.error().full();

  ScriptedGateway stalled("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Disposition: inline\r\n\r\n{\"", true);
  auto cut = run_async(jovix_exchange(stalled.endpoint(), x));
  ASSERT_TRUE(cut.ok()) << cut.error().full();
  EXPECT_EQ(cut->status, 200u);
  EXPECT_EQ(cut->content_disposition, "inline");
  EXPECT_FALSE(cut->complete);
  EXPECT_FALSE(cut->too_long);
  EXPECT_EQ(cut->body, "");
}

}  // namespace
}  // namespace mirvane::core::jovix
