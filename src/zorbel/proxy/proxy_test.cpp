#include "zorbel/proxy/proxy.h"

#include "base/base64.h"
#include "base/utf8.h"
#include "run_async.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace zorbel {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

TEST(ParseUrlTarget, HostsPortsAndSchemes) {
  struct Case {
    const char* url;
    const char* host;
    uint16_t port;
    bool tls;
  } cases[] = {
      {"wss://hub.example/ws/machine?token=x", "hub.example", 443, true},
      {"ws://Hub.Example:8080/", "hub.example", 8080, false},
      {"https://user:pw@hub.example:9/x", "hub.example", 9, true},
      {"http://[::1]:81/x", "::1", 81, false},
      {"http://[::1]/x", "::1", 80, false},
      {"http://[::1]:", "::1", 80, false},
      {"wss://h:", "h", 443, true},
      {"ws://h?code=1", "h", 80, false},
      // Hosts as browsers read them: IPv4 in its number forms, user info
      // ending at the last "@".
      {"ws://0x7f.1:9/", "127.0.0.1", 9, false},
      {"ws://a@b@hub.example/", "hub.example", 80, false},
  };
  for (const auto& c : cases) {
    auto t = parse_url_target(c.url);
    ASSERT_TRUE(t.ok()) << c.url << ": " << t.error().full();
    EXPECT_EQ(*t, (UrlTarget{c.host, c.port, c.tls})) << c.url;
  }
  for (const char* bad : {"hub.example", "WSS://h", "ftp://h", "wss:/h"}) {
    auto t = parse_url_target(bad);
    ASSERT_FALSE(t.ok()) << bad;
    EXPECT_EQ(t.error().full(), std::string("not a ws(s) or http(s) url: ") + bad);
  }
  // A port that is no port is an error, never the scheme's default; the
  // error leaves out the address, whose query may hold a token.
  struct Bad {
    const char* url;
    const char* error;
  } refused[] = {
      {"ws://127.0.0.1:99999/hub?token=t", "not a usable ws url: invalid port number"},
      {"wss://h:65536", "not a usable wss url: invalid port number"},
      {"ws://h:+82", "not a usable ws url: invalid port number"},
      {"ws://h:-1", "not a usable ws url: invalid port number"},
      {"ws://", "not a usable ws url: empty host"},
  };
  for (const auto& c : refused) {
    auto t = parse_url_target(c.url);
    ASSERT_FALSE(t.ok()) << c.url;
    EXPECT_EQ(t.error().full(), c.error) << c.url;
  }
}

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end() || it->second.empty()) return std::nullopt;
    return it->second;
  };
}

TEST(ProxyForTarget, VariablesInOrder) {
  const UrlTarget tls{"hub.example", 443, true};
  const UrlTarget plain{"hub.example", 80, false};
  struct Case {
    std::map<std::string, std::string> env;
    UrlTarget target;
    std::optional<std::string> want;
  } cases[] = {
      {{{"HTTPS_PROXY", ""}, {"https_proxy", "http://p1:1"}}, tls, "http://p1:1"},
      {{{"HTTP_PROXY", "http://p2:2"}}, tls, std::nullopt},
      {{{"HTTP_PROXY", "http://p2:2"}, {"ALL_PROXY", "http://p3:3"}}, tls, "http://p3:3"},
      {{{"HTTP_PROXY", "http://p2:2"}, {"all_proxy", "http://p3:3"}}, plain, "http://p2:2"},
      {{{"https_proxy", "http://p1:1"}, {"ALL_PROXY", "http://p3:3"}}, tls, "http://p1:1"},
      {{}, tls, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy_for_target(c.target, env_of(c.env)), c.want);
}

TEST(ProxyForTarget, ExclusionListAndLoopback) {
  struct Case {
    const char* no_proxy;
    const char* host;
    bool direct;
  } cases[] = {
      {"example.com", "example.com", true},
      {"example.com", "api.example.com", true},
      {"example.com", "myexample.com", false},
      {"ample.com", "example.com", false},
      {".example.com", "example.com", true},
      {"*.example.com", "example.com", true},
      {"example.com:8443", "example.com", true},
      {"  *  ", "anything.test", true},
      {"Example.COM", "example.com", true},
      {"example.com", "EXAMPLE.com", true},
      {"::1,fe80::1", "fe80::1", false},
      {"other.test, ,example.com", "example.com", true},
      {"", "localhost", true},
      {"", "LOCALHOST", true},
      {"", "127.8.9.1", true},
      {"", "::1", true},
      {"", "localhost.localdomain", false},
      {"", "0.0.0.0", false},
  };
  for (const auto& c : cases) {
    auto env = env_of({{"HTTPS_PROXY", "http://proxy.test:3128"}, {"NO_PROXY", c.no_proxy}});
    auto got = proxy_for_target(UrlTarget{c.host, 443, true}, env);
    EXPECT_EQ(!got.has_value(), c.direct) << c.no_proxy << " / " << c.host;
  }
  // The lower-case list is read only when NO_PROXY is absent.
  auto env = env_of({{"HTTPS_PROXY", "http://p:1"}, {"no_proxy", "hub.test"}});
  EXPECT_FALSE(proxy_for_target(UrlTarget{"hub.test", 443, true}, env).has_value());
}

TEST(ParseProxyUrl, FormsAndCredentials) {
  struct Case {
    const char* url;
    const char* address;
    std::optional<std::string> user_info;  // before Base64
  } cases[] = {
      {"proxy.example.com", "proxy.example.com:80", std::nullopt},
      {"http://proxy.example.com:3128/", "proxy.example.com:3128", std::nullopt},
      {"http://us%40er:p%3Aw@proxy:8080", "proxy:8080", "us@er:p:w"},
      {"http://a+b:50%@proxy", "proxy:80", "a+b:50%"},
      {"http://a@b:c@proxy:1//", "proxy:1", "a@b:c"},
  };
  for (const auto& c : cases) {
    auto ep = parse_proxy_url(c.url);
    ASSERT_TRUE(ep.ok()) << c.url;
    EXPECT_EQ(ep->address, c.address) << c.url;
    std::optional<std::string> want;
    if (c.user_info) want = mirvane::base::base64_encode(*c.user_info);
    EXPECT_EQ(ep->credentials, want) << c.url;
  }
  for (const char* bad : {"HTTP://proxy:1", "https://proxy:1", "socks5://proxy:1"}) {
    auto ep = parse_proxy_url(bad);
    ASSERT_FALSE(ep.ok()) << bad;
    EXPECT_NE(ep.error().full().find("unsupported proxy scheme `"), std::string::npos);
    EXPECT_NE(ep.error().full().find("(only http:// proxies)"), std::string::npos);
  }
}

TEST(ProxyConnectRequest, HeadWithAndWithoutCredentials) {
  EXPECT_EQ(proxy_connect_request("hub.example", 443, std::nullopt),
            "CONNECT hub.example:443 HTTP/1.1\r\nHost: hub.example:443\r\n\r\n");
  EXPECT_EQ(proxy_connect_request("::1", 8443, std::string("dXNlcjpwdw==")),
            "CONNECT [::1]:8443 HTTP/1.1\r\nHost: [::1]:8443\r\n"
            "Proxy-Authorization: Basic dXNlcjpwdw==\r\n\r\n");
}

TEST(ProxyReplyCheck, StatusLines) {
  struct Case {
    const char* head;
    bool ok;
  } cases[] = {
      {"HTTP/1.1 200 Connection established\r\n\r\n", true},
      {"HTTP/1.0 200 Connection established\r\nVia: x\r\n\r\n", true},
      {"HTTP/1.1 200\n\n", true},
      {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", false},
      {"HTTP/1.1 2000 Odd\r\n\r\n", false},
      {"200 HTTP/1.1\r\n\r\n", false},
      {"\r\n\r\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy_reply_check(c.head, "p:1").ok(), c.ok) << c.head;
  auto refused = proxy_reply_check("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", "p:1");
  EXPECT_EQ(refused.error().full(),
            "proxy p:1 refused the tunnel: HTTP/1.1 407 Proxy Authentication Required");
  auto odd = proxy_reply_check("HTTP/1.1 403 \xFF\r\n\r\n", "p:1");
  EXPECT_EQ(odd.error().full(), "proxy p:1 refused the tunnel: HTTP/1.1 403 \xEF\xBF\xBD");
  // Overlong forms and surrogates are not UTF-8 either: the quoted line
  // stays valid text.
  for (const char* head : {"HTTP/1.1 403 \xC0\x8Cx\r\n\r\n", "HTTP/1.1 403 \xED\xA0\x80x\r\n\r\n",
                           "HTTP/1.1 403 \xF4\x90\x80\x80x\r\n\r\n"}) {
    auto bad = proxy_reply_check(head, "p:1");
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(mirvane::base::is_valid_utf8(bad.error().full())) << head;
    EXPECT_TRUE(bad.error().full().ends_with("x")) << head;
  }
}

// A one-connection proxy on loopback: reads the request head, answers with
// `reply` and records what it read.
class FakeProxy {
 public:
  explicit FakeProxy(std::string reply) : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this, reply = std::move(reply)] {
      tcp::socket s(io_);
      acceptor_.accept(s);
      boost::system::error_code ec;
      std::string head;
      char c;
      while (head.find("\r\n\r\n") == std::string::npos && asio::read(s, asio::buffer(&c, 1), ec) == 1)
        head.push_back(c);
      request_ = head;
      asio::write(s, asio::buffer(reply), ec);
      s.shutdown(tcp::socket::shutdown_send, ec);
      // Hold the socket until the client has read what it wants.
      char sink[64];
      while (s.read_some(asio::buffer(sink), ec) > 0) {
      }
    });
  }
  ~FakeProxy() { thread_.join(); }
  uint16_t port() const { return port_; }
  std::string request() const { return request_; }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  uint16_t port_ = 0;
  std::thread thread_;
  std::string request_;
};

struct Tunnel {
  mirvane::base::Status status;
  std::string after;  // the bytes read from the tunnel after the reply head
};

boost::asio::awaitable<Tunnel> open_tunnel(std::string proxy) {
  auto socket = co_await connect_via_proxy(proxy, "hub.example", 443);
  if (!socket.ok()) co_return Tunnel{std::move(socket).error(), {}};
  std::string rest;
  char buf[256];
  for (;;) {
    auto [ec, n] = co_await socket->async_read_some(
        asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
    rest.append(buf, n);
    if (ec) break;
  }
  socket->close();
  co_return Tunnel{{}, rest};
}

TEST(ConnectViaProxy, KeepsTheBytesAfterTheReplyHead) {
  FakeProxy proxy("HTTP/1.0 200 Connection established\r\n\r\n\x16\x03\x01TLS-bytes");
  auto t = mirvane::testing::run_async(
      open_tunnel("http://us%40er:pw@127.0.0.1:" + std::to_string(proxy.port())));
  ASSERT_TRUE(t.status.ok()) << t.status.error().full();
  EXPECT_EQ(t.after, "\x16\x03\x01TLS-bytes");
  EXPECT_EQ(proxy.request(), "CONNECT hub.example:443 HTTP/1.1\r\nHost: hub.example:443\r\n"
                             "Proxy-Authorization: Basic " +
                                 mirvane::base::base64_encode("us@er:pw") + "\r\n\r\n");
}

TEST(ConnectViaProxy, RefusalsAndEarlyClose) {
  {
    FakeProxy proxy("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n");
    const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
    auto t = mirvane::testing::run_async(open_tunnel("http://" + address));
    ASSERT_FALSE(t.status.ok());
    EXPECT_EQ(t.status.error().full(), "proxy " + address +
                                           " refused the tunnel: HTTP/1.1 407 Proxy "
                                           "Authentication Required");
  }
  {
    FakeProxy proxy("HTTP/1.1 200 OK\r\n");
    const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
    auto t = mirvane::testing::run_async(open_tunnel(address));
    ASSERT_FALSE(t.status.ok());
    EXPECT_EQ(t.status.error().full(), "proxy " + address + " closed the connection");
  }
  {
    FakeProxy proxy("HTTP/1.1 200 OK\r\nX: " + std::string(17000, 'a') + "\r\n\r\n");
    const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
    auto t = mirvane::testing::run_async(open_tunnel(address));
    ASSERT_FALSE(t.status.ok());
    EXPECT_EQ(t.status.error().full(), "proxy " + address + " closed the connection");
  }
}

}  // namespace
}  // namespace zorbel
