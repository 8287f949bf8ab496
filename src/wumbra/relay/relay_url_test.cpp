/*
 * Tests how relay URLs are built, mostly with tables of inputs and the exact text expected. Bases
 * come from relay_base_url even where a test is about joining, so a base must itself pass the
 * rules for server addresses. Stream URLs are then checked for both their text and the refusal to
 * leave TLS, and the last tests cover ids encoded into paths.
 */
#include "wumbra/relay/relay_url.h"

#include <gtest/gtest.h>

namespace wumbra {
namespace {

// A path without a final "/" gains one, so "/relay" becomes "/relay/", and a query stays behind
// it. The failing rows reach three different refusals: text that does not parse, a scheme other
// than http or https, and http to a host that is not loopback.
TEST(RelayUrls, BaseUrlFromServerAddress) {
  struct Case {
    const char* server;
    const char* base;  // empty: fails
    // Only a part of the full error text, so a row can name just the piece that matters.
    const char* error_part;
  } cases[] = {
      {"https://relay.example.com:8443/relay", "https://relay.example.com:8443/relay/", ""},
      {"HTTPS://relay.example.com", "https://relay.example.com/", ""},
      {"https://relay.example.com/api/?x=1", "https://relay.example.com/api/?x=1", ""},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9/", ""},
      {"http://127.3.4.5", "http://127.3.4.5/", ""},
      // Read as browsers read addresses: the default port and the case of a
      // host name go, other number forms of IPv4 are written dotted.
      {"http://[::1]:80/r", "http://[::1]/r/", ""},
      {"http://LocalHost:1", "http://localhost:1/", ""},
      {"https://relay.example.com:443/x", "https://relay.example.com/x/", ""},
      {"http://0x7f.1:9", "http://127.0.0.1:9/", ""},
      {"https://relay.example.com/a/../b", "https://relay.example.com/b/", ""},
      {"ws://relay.example.com", "", "relay URL must start with http:// or https://"},
      {"wss://relay.example.com", "", "relay URL must start with http:// or https://"},
      {"http://relay.example.com", "", "https://"},
      {"http://10.0.0.1", "", "https://"},
      {"relay.example.com", "", "\u201crelay.example.com\u201d is not a relay URL: it must start with http:// or https://"},
      {"::::", "", "\u201c::::\u201d is not a relay URL: it must start with http:// or https://"},
      {"https://[bad", "", "\u201chttps://[bad\u201d is not a valid relay URL (like https://relay.example.com)"},
      {"\x1b[2J", "", "\u201c\\x1b[2J\u201d is not a relay URL"},
  };
  for (const auto& c : cases) {
    auto b = relay_base_url(c.server);
    // ASSERT ends the whole test at the first row with the wrong outcome, because the value or
    // error read next would not exist. A mere text mismatch lets the other rows run.
    if (*c.base) {
      ASSERT_TRUE(b) << c.server << ": " << b.error().full();
      EXPECT_EQ(b->href(), c.base) << c.server;
    } else {
      ASSERT_FALSE(b) << c.server;
      EXPECT_NE(b.error().full().find(c.error_part), std::string::npos) << b.error().full();
    }
  }
}

// Leading slashes are removed before joining: "//a/b?s=1" becomes "a/b?s=1", lands after "/api/",
// and https turns into wss. For the same reason "//other.example.com/s" is a path here and not
// another host.
TEST(RelayUrls, StreamUrlsFromRelayAndTicketPaths) {
  struct Case {
    const char* base;
    const char* path;
    const char* url;  // empty: fails
  } cases[] = {
      {"https://r.example.com/api/", "//a/b?s=1", "wss://r.example.com/api/a/b?s=1"},
      {"https://r.example.com:8443/api/", "v1/host", "wss://r.example.com:8443/api/v1/host"},
      {"http://127.0.0.1:7/", "/v1/accept?stream_id=a%2Fb", "ws://127.0.0.1:7/v1/accept?stream_id=a%2Fb"},
      {"https://r.example.com/", "wss://other.example.com/s/1", "wss://other.example.com/s/1"},
      {"https://r.example.com/", "https://other.example.com/s/1", "wss://other.example.com/s/1"},
      // A ticket path never takes an https relay's stream off TLS.
      {"https://r.example.com/", "ws://other.example.com/s/1", ""},
      {"https://r.example.com/", "http://127.0.0.1/s/1", ""},
      {"http://127.0.0.1:7/", "http://other.example.com/s", ""},
      // Dot segments are resolved, an encoded "/" stays in its segment.
      {"https://r.example.com/api/", "v1/../v2/x%2Fy", "wss://r.example.com/api/v2/x%2Fy"},
      {"https://r.example.com/api/", "?s=1", "wss://r.example.com/api/?s=1"},
      {"https://r.example.com/api/", "//other.example.com/s", "wss://r.example.com/api/other.example.com/s"},
  };
  for (const auto& c : cases) {
    auto base = relay_base_url(c.base);
    ASSERT_TRUE(base) << c.base;
    auto u = relay_stream_url(*base, c.path);
    if (*c.url) {
      ASSERT_TRUE(u) << c.path << ": " << u.error().full();
      EXPECT_EQ(u->href(), c.url) << c.path;
    } else {
      ASSERT_FALSE(u) << c.path << " gave " << u->href();
      EXPECT_NE(u.error().full().find("cannot use ws:// for"), std::string::npos) << u.error().full();
    }
  }
}

TEST(RelayUrls, PathThatIsNoUrlReferenceIsAUrlError) {
  auto base = relay_base_url("http://127.0.0.1:7/");
  ASSERT_TRUE(base);
  // Each text has a scheme, so it is parsed as a whole address without the base, and the parser's
  // failure must surface with the url kind.
  for (const char* path : {"http://[bad/x", "https://exa mple.com/x", "ws://%zz/x"}) {
    auto u = relay_stream_url(*base, path);
    ASSERT_FALSE(u) << path;
    EXPECT_EQ(u.error().kind, RelayErrorKind::url) << path;
  }
  // A backslash is a path separator, as in a browser, but a path that is
  // not absolute never names another host: the stream stays on the relay's.
  for (const auto& [path, url] : {std::pair{"/\\x", "ws://127.0.0.1:7//x"},
                                  std::pair{"\\\\evil.example/x", "ws://127.0.0.1:7///evil.example/x"}}) {
    // For the first pair one "/" is removed and the rest is appended to the base path "/", giving
    // "/\x", which is read as "//x". The second pair has no leading "/" to remove, so its two
    // backslashes follow the base's slash and make three.
    auto back = relay_stream_url(*base, path);
    ASSERT_TRUE(back) << path << ": " << back.error().full();
    EXPECT_EQ(back->href(), url) << path;
  }
}

TEST(RelayUrls, JoinedPathsKeepEncodedSlashes) {
  auto base = relay_base_url("https://r.example.com/api/");
  ASSERT_TRUE(base);
  auto u = relay_join(*base, "v1/devices/" + percent_encode_component("dev/1 x"));
  ASSERT_TRUE(u);
  // The "/" inside the id must still be "%2F" after the join; decoded, it would split the id into
  // two path segments.
  EXPECT_EQ(u->href(), "https://r.example.com/api/v1/devices/dev%2F1%20x");
}

TEST(RelayUrls, PercentEncodingKeepsOnlyUnreserved) {
  EXPECT_EQ(percent_encode_component("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(percent_encode_component("a/b c?&=#%"), "a%2Fb%20c%3F%26%3D%23%25");
  // Encoding works on bytes, so one accented letter in UTF-8 gives two escapes, and a newline
  // keeps its leading zero as "%0A".
  EXPECT_EQ(percent_encode_component("\xc3\xa9\n"), "%C3%A9%0A");
}

}  // namespace
}  // namespace wumbra
