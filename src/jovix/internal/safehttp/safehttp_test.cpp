/*
 * Tests the address rule on its own and then the client against real loopback servers. The fixture
 * owns an io_context and a server; its get starts a fetch and drives the context on the test's
 * thread until the answer arrives, while the server answers on its own thread. What the client did
 * on the wire is read from the server's connection and request counters, so a refusal is shown by
 * the missing traffic as well as by the error text.
 */
#include "jovix/internal/safehttp/safehttp.h"

#include "eventually.h"
#include "loopback_http.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace jovix::safehttp {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;

TEST(SafeHttpPublic, JudgesEveryAddressByWhereItRoutes) {
  struct Case {
    const char* address;
    bool is_public;
  };
  const Case cases[] = {
      {"8.8.8.8", true},
      {"100.128.0.1", true},
      {"198.20.0.1", true},
      {"172.32.0.1", true},
      {"192.0.1.1", true},
      {"223.255.255.255", true},
      {"127.0.0.1", false},
      {"127.255.0.9", false},
      {"10.1.2.3", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"192.168.1.1", false},
      {"169.254.169.254", false},
      {"224.0.0.1", false},
      {"239.1.2.3", false},
      {"0.0.0.0", false},
      {"0.1.2.3", false},
      {"100.64.0.1", false},
      {"100.127.255.255", false},
      {"192.0.0.8", false},
      {"198.18.0.1", false},
      {"198.19.0.1", false},
      {"240.0.0.1", false},
      {"255.255.255.255", false},
      {"2001:4860:4860::8888", true},
      {"2001:0:4136:e378:8000:63bf:3fff:fdd2", true},  // Teredo stays public
      {"::1", false},
      {"::", false},
      {"fc00::1", false},
      {"fdff::1", false},
      {"fe80::1", false},
      {"febf::1", false},
      {"fec0::1", false},
      {"feff::1", false},
      {"ff01::1", false},
      {"ff02::1", false},
      {"ff0e::1", false},
      // IPv6 forms that carry an IPv4 address are judged by it.
      {"::ffff:127.0.0.1", false},
      {"::ffff:10.0.0.1", false},
      {"::ffff:100.64.0.1", false},
      {"::ffff:8.8.8.8", true},
      {"64:ff9b::7f00:1", false},
      {"64:ff9b::a9fe:a9fe", false},
      {"64:ff9b::808:808", true},
      {"2002:7f00:1::1", false},
      {"2002:c0a8:101::", false},
      {"2002:808:808::1", true},
      {"::127.0.0.1", false},
      {"::10.0.0.1", false},
      {"::8.8.8.8", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_public(asio::ip::make_address(c.address)), c.is_public) << c.address;
  }
}

// A loopback server on its own thread that counts the requests it gets:
//   /ok           204
//   /hop/N        302 to /hop/N-1, /hop/0 answers 200 "landed"
//   /away         302 to the absolute URL in `away`
//   anything else 404
class Server : public mirvane::testing::LoopbackHttp {
 public:
  Server() : LoopbackHttp([this](Socket& s, const Request& req, Response& res) { return answer(s, req, res); }) {}
  // Stops the server here because the handler uses this object and its redirect target; the base
  // destructor would run only after that string is gone.
  ~Server() { stop(); }
  std::string url(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(port()) + path;
  }
  // Set this before sending the request for /away, since the handler reads it from the server's
  // thread.
  std::string away;

 private:
  asio::awaitable<bool> answer(Socket&, const Request& req, Response& res) {
    std::string target(req.target());
    // Starts from 404, so a path that matches none of the branches below needs no branch of its
    // own.
    res.result(http::status::not_found);
    if (target == "/ok") {
      res.result(http::status::no_content);
    } else if (target.starts_with("/hop/")) {
      // Skips the five characters of "/hop/". A request for /hop/2 is sent on to /hop/1, then to
      // /hop/0, which makes two redirects before the 200.
      int n = std::stoi(target.substr(5));
      if (n == 0) {
        res.result(http::status::ok);
        res.body() = "landed";
      } else {
        res.result(http::status::found);
        res.set(http::field::location, "/hop/" + std::to_string(n - 1));
      }
    } else if (target == "/away") {
      res.result(http::status::found);
      res.set(http::field::location, away);
    }
    co_return true;
  }
};

class SafeHttpClient : public ::testing::Test {
 protected:
  // Turns the asynchronous fetch into a blocking call. The callback stores the result in a local,
  // and the loop polls for it; a fetch that never answers fails the expectation and comes back as
  // an error, so callers can still check the result normally.
  mirvane::base::Result<mirvane::base::http::Response> get(const Client& client, const std::string& url) {
    mirvane::base::http::Request r;
    r.url = url;
    std::optional<mirvane::base::Result<mirvane::base::http::Response>> out;
    client.fetch(std::move(r), [&](mirvane::base::Result<mirvane::base::http::Response> res) {
      out.emplace(std::move(res));
    });
    EXPECT_TRUE(mirvane::testing::eventually([&] {
      ioc_.run_for(std::chrono::milliseconds(20));
      // A context that ran out of work counts as stopped, and later runs would return at once;
      // restarting makes the next slice, or the next get in the same test, work again.
      ioc_.restart();
      return out.has_value();
    }));
    if (!out) return mirvane::base::Error("no answer");
    return std::move(*out);
  }

  asio::io_context ioc_;
  Server server_;
};

TEST_F(SafeHttpClient, RefusesLoopbackBeforeConnectingUnlessPrivateIsAllowed) {
  Client strict(ioc_.get_executor(), std::chrono::seconds(10), false);
  // The literal address and the name must both be refused: the name shows that the check looks at
  // what was resolved, not at the host text in the URL.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    auto r = get(strict, server_.url(host, "/ok"));
    ASSERT_FALSE(r.ok()) << host;
    EXPECT_NE(r.error().full().find(std::string(kNotPublic) + ": "), std::string::npos)
        << r.error().full();
    // localhost's addresses (127.0.0.1 and maybe ::1) are each refused; the
    // error names the last one tried.
    const std::string text = r.error().full();
    EXPECT_TRUE(text.ends_with(": 127.0.0.1") || text.ends_with(": ::1")) << text;
  }
  // The counter is taken over both hosts, so it shows that neither attempt even opened a
  // connection.
  EXPECT_EQ(server_.connections.load(), 0);

  // The same server is reachable once private addresses are allowed, which rules out a dead server
  // as the reason for the failures above.
  Client open(ioc_.get_executor(), std::chrono::seconds(10), true);
  auto r = get(open, server_.url("127.0.0.1", "/ok"));
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(r->status, 204);
}

TEST_F(SafeHttpClient, FollowsTwoRedirectsAndRefusesAThird) {
  Client open(ioc_.get_executor(), std::chrono::seconds(10), true);
  auto two = get(open, server_.url("127.0.0.1", "/hop/2"));
  ASSERT_TRUE(two.ok()) << two.error().full();
  EXPECT_EQ(two->status, 200);
  EXPECT_EQ(two->body, "landed");
  // The counter already holds the requests of the first fetch, so the check below compares the
  // difference.
  const int before = server_.requests.load();
  auto three = get(open, server_.url("127.0.0.1", "/hop/3"));
  ASSERT_FALSE(three.ok());
  EXPECT_NE(three.error().full().find("too many redirects"), std::string::npos)
      << three.error().full();
  // The three are /hop/3, /hop/2 and /hop/1; the redirect to /hop/0 would be the third one
  // followed.
  EXPECT_EQ(server_.requests.load() - before, 3);  // the third target is never asked
}

TEST_F(SafeHttpClient, ChecksRedirectTargetsToo) {
  // Only 127.0.0.1 counts as reachable: the redirect to 127.0.0.2 is refused
  // at its connect.
  Client one(ioc_.get_executor(), std::chrono::seconds(10),
             Client::Admit([](const asio::ip::address& a) {
               return a == asio::ip::make_address("127.0.0.1");
             }));
  server_.away = server_.url("127.0.0.2", "/ok");
  auto r = get(one, server_.url("127.0.0.1", "/away"));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().full().find(std::string(kNotPublic) + ": 127.0.0.2"), std::string::npos)
      << r.error().full();
  // Only /away was asked. The first address passed the rule, so the refusal comes from a second
  // check made for the redirect's own connect.
  EXPECT_EQ(server_.requests.load(), 1);
}

TEST_F(SafeHttpClient, NeverGoesThroughAProxy) {
  Server proxy;
  const std::string proxy_url = proxy.url("127.0.0.1", "");
  // Set before the client is built, so the variables are visible whether they would be read at
  // construction or at the request.
  for (const char* var : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"}) {
    ::setenv(var, proxy_url.c_str(), 1);
  }
  Client open(ioc_.get_executor(), std::chrono::seconds(10), true);
  auto r = get(open, server_.url("127.0.0.1", "/ok"));
  // Cleared before the first assertion, because a failing ASSERT leaves the test at once and would
  // leave the variables set for later tests.
  for (const char* var : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"}) ::unsetenv(var);
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(r->status, 204);
  EXPECT_EQ(proxy.connections.load(), 0);
  EXPECT_EQ(server_.requests.load(), 1);
}

}  // namespace
}  // namespace jovix::safehttp
