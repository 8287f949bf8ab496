#include "base/web_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mirvane::base {
namespace {

struct UrlCase {
  const char* input;
  std::optional<std::string> href;  // none: the parse fails
  std::string origin;
};

// Every expected value was written by Node's URL (a WHATWG parser) for the
// same input.
TEST(WebUrl, ParsesAndWritesAddressesAsBrowsersDo) {
  const UrlCase cases[] = {
      {"HTTP://LOCALHOST:3000", "http://localhost:3000/", "http://localhost:3000"},
      {"  https://App.Localhost/  ", "https://app.localhost/", "https://app.localhost"},
      {"http://127.1.2.3", "http://127.1.2.3/", "http://127.1.2.3"},
      {"http://0.0.0.0:8080/x", "http://0.0.0.0:8080/x", "http://0.0.0.0:8080"},
      {"http://[::1]:5173/", "http://[::1]:5173/", "http://[::1]:5173"},
      {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/", "http://[::ffff:7f00:1]"},
      {"http://127.1", "http://127.0.0.1/", "http://127.0.0.1"},
      {"http://0x7f.1/", "http://127.0.0.1/", "http://127.0.0.1"},
      {"http://0177.0.0.1/", "http://127.0.0.1/", "http://127.0.0.1"},
      {"http://2130706433/", "http://127.0.0.1/", "http://127.0.0.1"},
      {"http://1.2.3.4.5/", std::nullopt, ""},
      {"http://999.1.1.1/", std::nullopt, ""},
      {"http://example.com:80/a", "http://example.com/a", "http://example.com"},
      {"https://example.com:443", "https://example.com/", "https://example.com"},
      {"https://example.com:8443/p?q#f", "https://example.com:8443/p?q#f", "https://example.com:8443"},
      {"ws://h:80/", "ws://h/", "ws://h"},
      {"http://a/b/../c/./d/..", "http://a/c/", "http://a"},
      {"http://a/%2e%2E/x", "http://a/x", "http://a"},
      {"http://a/ b?c d#e f", "http://a/%20b?c%20d#e%20f", "http://a"},
      {"http://user:pa ss@h.com/", "http://user:pa%20ss@h.com/", "http://h.com"},
      {"http://h.com/é", "http://h.com/%C3%A9", "http://h.com"},
      {"http://Bücher.de/", "http://xn--bcher-kva.de/", "http://xn--bcher-kva.de"},
      {"http://xn--bcher-kva.de/", "http://xn--bcher-kva.de/", "http://xn--bcher-kva.de"},
      {"http://ex ample.com/", std::nullopt, ""},
      {"http://a:99999/", std::nullopt, ""},
      {"http://a:12x/", std::nullopt, ""},
      {"http:example.com/x", "http://example.com/x", "http://example.com"},
      {"http:\\\\h\\a\\b", "http://h/a/b", "http://h"},
      {"localhost:3000", "localhost:3000", "null"},
      {"example.com/path", std::nullopt, ""},
      {"file:///tmp/a b", "file:///tmp/a%20b", "null"},
      {"data:text/plain,hi", "data:text/plain,hi", "null"},
      {"javascript:alert(1)", "javascript:alert(1)", "null"},
      {"about:blank", "about:blank", "null"},
      {"chrome://settings", "chrome://settings", "null"},
      {"http://[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]/", "http://[1::2:0:0:3:0]"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/", "http://[::1]"},
      {"http://[::]/", "http://[::]/", "http://[::]"},
      {"http://[1:2:3:4:5:6:1.2.3.4]/", "http://[1:2:3:4:5:6:102:304]/", "http://[1:2:3:4:5:6:102:304]"},
      {"http://a.b.c.0x10/", std::nullopt, ""},
      {"http://foo.09/", std::nullopt, ""},
      {"http://a/?q='x'", "http://a/?q=%27x%27", "http://a"},
      {"non:/a/../b", "non:/b", "null"},
      {"http://h/a^b{c}`d", "http://h/a^b%7Bc%7D%60d", "http://h"},
      {"HTTPS://EXAMPLE.COM", "https://example.com/", "https://example.com"},
      {"http://%41.com/", "http://a.com/", "http://a.com"},
      {"http://a%2fb/", std::nullopt, ""},
      {"http://Ⅳ.com/", "http://iv.com/", "http://iv.com"},
      {"http://localhost.:3000/", "http://localhost.:3000/", "http://localhost.:3000"},
      {"http://h:/", "http://h/", "http://h"},
      {"http://@h/", "http://h/", "http://h"},
      {"http:/", std::nullopt, ""},
      {"http://exa#mple.com/", "http://exa/#mple.com/", "http://exa"},
      {"http://[::1/", std::nullopt, ""},
      {"\t http://a\n.com/ \n", "http://a.com/", "http://a.com"},
  };
  for (const auto& c : cases) {
    auto u = WebUrl::parse(c.input);
    if (!c.href) {
      EXPECT_FALSE(u.ok()) << c.input << " parsed as " << u->href();
      continue;
    }
    ASSERT_TRUE(u.ok()) << c.input << ": " << u.error().message();
    EXPECT_EQ(u->href(), *c.href) << c.input;
    EXPECT_EQ(u->origin(), c.origin) << c.input;
  }
}

TEST(WebUrl, HostKindsAndPorts) {
  auto v4 = WebUrl::parse("http://127.1:8080/");
  ASSERT_TRUE(v4.ok());
  EXPECT_EQ(v4->host()->kind, WebHostKind::ipv4);
  EXPECT_EQ(v4->host()->ipv4, 0x7F000001u);
  EXPECT_EQ(v4->port(), 8080);
  auto v6 = WebUrl::parse("https://[::1]:443/");
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(v6->host()->kind, WebHostKind::ipv6);
  EXPECT_EQ(v6->host()->ipv6[7], 1);
  EXPECT_EQ(v6->port(), std::nullopt);
  EXPECT_EQ(v6->default_port(), 443);
  auto name = WebUrl::parse("http://App.Localhost/");
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(name->host()->kind, WebHostKind::domain);
  EXPECT_EQ(name->host_text(), "app.localhost");
  auto opaque = WebUrl::parse("localhost:3000");
  ASSERT_TRUE(opaque.ok());
  EXPECT_EQ(opaque->scheme(), "localhost");
  EXPECT_FALSE(opaque->host().has_value());
}

TEST(WebUrl, LoopbackHosts) {
  const std::pair<const char*, bool> cases[] = {
      {"http://localhost/", true},        {"http://LOCALHOST:9/", true},
      {"http://127.0.0.1/", true},        {"http://127.255.0.9/", true},
      {"http://0x7f.1/", true},           {"http://2130706433/", true},
      {"http://[::1]/", true},            {"http://[0:0::1]/", true},
      {"http://localhost./", false},      {"http://app.localhost/", false},
      {"http://128.0.0.1/", false},       {"http://[::2]/", false},
      {"http://[::ffff:127.0.0.1]/", false}, {"http://localhost.example/", false},
      {"ssh://localhost/", false},  // an opaque host of a scheme that is not special
  };
  for (const auto& [text, loopback] : cases) {
    auto u = WebUrl::parse(text);
    ASSERT_TRUE(u.ok() && u->host()) << text;
    EXPECT_EQ(is_loopback_host(*u->host()), loopback) << text;
  }
}

// Expected values from Node's URL with the hostname and port setters.
TEST(WebUrl, HostAndPortSetters) {

  struct SetCase {
    const char* input;
    const char* host;
    uint16_t port;
    const char* href;
  } cases[] = {
      {"http://localhost:3000/a?b#c", "127.0.0.1", 51234, "http://127.0.0.1:51234/a?b#c"},
      {"http://localhost:3000", "127.0.0.1", 80, "http://127.0.0.1/"},
      {"https://app.localhost:3000/x", "ex ample", 443, "https://app.localhost/x"},
      {"http://[::1]:3000/", "[::2]", 8080, "http://[::2]:8080/"},
      {"http://h/", "B\u00fccher.de", 0, "http://xn--bcher-kva.de:0/"},
  };
  for (const auto& c : cases) {
    auto u = WebUrl::parse(c.input);
    ASSERT_TRUE(u.ok()) << c.input;
    u->set_hostname(c.host);
    u->set_port(c.port);
    EXPECT_EQ(u->href(), c.href) << c.input;
  }
  auto data = WebUrl::parse("data:text/plain,hi");
  ASSERT_TRUE(data.ok());
  EXPECT_FALSE(data->set_hostname("example.com"));
  EXPECT_FALSE(data->set_port(8080));
  EXPECT_EQ(data->href(), "data:text/plain,hi");
}

TEST(FormUrlencoded, PairsAsBrowsersDecodeThem) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* input;
    Pairs pairs;
  };
  const Case cases[] = {
      {"", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"&&a=1&", {{"a", "1"}}},
      {"flag&x=", {{"flag", ""}, {"x", ""}}},
      {"q=a+b%20c%2B", {{"q", "a b c+"}}},
      {"k%3Dx=v=w", {{"k=x", "v=w"}}},
      {"bad=%zz%4", {{"bad", "%zz%4"}}},
      {"state=one&state=two", {{"state", "one"}, {"state", "two"}}},
      {"raw=%FF", {{"raw", "\xff"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(form_urlencoded_pairs(c.input), c.pairs) << c.input;
}

TEST(PercentEncode, KeepsUnreservedAndTheNamedBytes) {
  const struct {
    std::string_view text, also_plain, encoded;
  } cases[] = {
      {"aZ09-._~", "", "aZ09-._~"},
      {"a/b c?&=#%", "", "a%2Fb%20c%3F%26%3D%23%25"},
      {"a/b c?&=", "/&", "a/b%20c%3F&%3D"},
      {"\xc3\xa9\n\x7f", "", "%C3%A9%0A%7F"},
      {std::string_view("\0x", 2), "", "%00x"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.text, c.also_plain), c.encoded) << c.text;
}

TEST(FormValueEncode, SpacesAsPlusAndTheRestAsPercentEncode) {
  const struct {
    std::string_view text, encoded;
  } cases[] = {
      {"", ""},
      {"aZ09-._~", "aZ09-._~"},
      {"a b/c", "a+b%2Fc"},
      {"  x ", "++x+"},
      {"+&=*", "%2B%26%3D%2A"},
      {"\xc3\xa9 \n", "%C3%A9+%0A"},
  };
  for (const auto& c : cases) EXPECT_EQ(form_value_encode(c.text), c.encoded) << c.text;
}

}  // namespace
}  // namespace mirvane::base
