/*
 * Checks the handshake parsers and reply builders against literal byte sequences. The request and
 * greeting tests are tables: a row gives the input and every field expected back, so a failed or
 * incomplete parse must also leave the other fields at their defaults. A further pass cuts one
 * valid request at each shorter length, to check that no prefix is taken for an error or a whole
 * message. The reply tests compare complete arrays.
 */
#include "core/links/browser_host/socks5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvane::core::socks5 {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a CONNECT request whose address is a name. The port is given as its two wire bytes, high
// byte first. The length goes into a single byte, so a name over 255 characters would get a
// wrapped length that no longer matches the bytes after it.
Bytes with_domain(const std::string& name, Bytes port) {
  Bytes b = {5, 1, 0, 3, static_cast<uint8_t>(name.size())};
  b.insert(b.end(), name.begin(), name.end());
  b.insert(b.end(), port.begin(), port.end());
  return b;
}

TEST(Socks5, ConnectRequests) {
  const struct Case {
    const char* name;
    Bytes in;
    Parse status;
    // For a name this is 4 header bytes, 1 length byte, the name and 2 port bytes:
    // docs.example.com has 16 characters, so 4 + 1 + 16 + 2 = 23. The two IPv6 names yield the
    // same host but use 10 and 12 bytes, because the count covers what was sent, not brackets
    // added afterwards.
    std::size_t used;
    std::string host;
    uint16_t port;
  } cases[] = {
      {"domain", with_domain("docs.example.com", {0x01, 0xBB}), Parse::done, 23, "docs.example.com", 443},
      {"ipv4", {5, 1, 0, 1, 127, 0, 0, 1, 0x1F, 0x90}, Parse::done, 10, "127.0.0.1", 8080},
      {"ipv6",
       {5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x00, 0x50},
       Parse::done,
       22,
       "[::1]",
       80},
      {"ipv6 full", {5, 1, 0, 4, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0x23, 0x28},
       Parse::done, 22, "[2001:db8::7]", 9000},
      {"ipv6 as a name", with_domain("::1", {0x00, 0x50}), Parse::done, 10, "[::1]", 80},
      {"bracketed ipv6 as a name", with_domain("[::1]", {0x00, 0x50}), Parse::done, 12, "[::1]", 80},
      // Bytes after the request are the relayed stream's, not the request's.
      {"with more after it", {5, 1, 0, 1, 10, 0, 0, 2, 0, 80, 'G', 'E', 'T'}, Parse::done, 10, "10.0.0.2", 80},
      {"bad version", {4, 1, 0, 80, 127, 0, 0, 1}, Parse::bad_version, 0, "", 0},
      {"bind", {5, 2, 0, 1, 127, 0, 0, 1, 0, 80}, Parse::bad_command, 0, "", 0},
      {"udp associate", {5, 3, 0, 1, 0, 0, 0, 0, 0, 0}, Parse::bad_command, 0, "", 0},
      {"unknown address type", {5, 1, 0, 9, 1, 2, 3, 4, 0, 80}, Parse::bad_address_type, 0, "", 0},
      {"reserved byte set", {5, 1, 7, 1, 127, 0, 0, 1, 0, 80}, Parse::bad_request, 0, "", 0},
      {"empty domain", {5, 1, 0, 3, 0, 0, 80}, Parse::bad_request, 0, "", 0},
      {"nothing yet", {}, Parse::incomplete, 0, "", 0},
      {"truncated head", {5, 1, 0}, Parse::incomplete, 0, "", 0},
      {"truncated ipv4", {5, 1, 0, 1, 127, 0}, Parse::incomplete, 0, "", 0},
      {"truncated port", {5, 1, 0, 1, 127, 0, 0, 1, 0}, Parse::incomplete, 0, "", 0},
      {"truncated ipv6", {5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0}, Parse::incomplete, 0, "", 0},
      {"truncated domain", {5, 1, 0, 3, 10, 'e', 'x', 'a'}, Parse::incomplete, 0, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Request r = parse_request(c.in);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.used, c.used);
    EXPECT_EQ(r.host, c.host);
    EXPECT_EQ(r.port, c.port);
  }
  // Every proper prefix of a whole request asks for more.
  const Bytes whole = with_domain("a.example", {0, 80});
  // The message is 5 + 9 + 2 = 16 bytes, so n runs from 0 to 15 and cuts inside the header, the
  // name and the port.
  for (std::size_t n = 0; n < whole.size(); ++n)
    EXPECT_EQ(parse_request(std::span(whole).first(n)).status, Parse::incomplete) << n;
}

TEST(Socks5, Greetings) {
  const struct Case {
    const char* name;
    Bytes in;
    Parse status;
    std::size_t used;
    // A greeting without method 0 still parses as done; only this flag tells the caller that no
    // usable method was offered.
    bool no_auth;
  } cases[] = {
      {"no authentication", {5, 1, 0}, Parse::done, 3, true},
      {"among others", {5, 3, 2, 1, 0}, Parse::done, 5, true},
      {"only a password", {5, 1, 2}, Parse::done, 3, false},
      {"no methods", {5, 0}, Parse::done, 2, false},
      {"bad version", {4, 1, 0}, Parse::bad_version, 0, false},
      {"truncated", {5, 2, 0}, Parse::incomplete, 0, false},
      {"nothing yet", {}, Parse::incomplete, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Greeting g = parse_greeting(c.in);
    EXPECT_EQ(g.status, c.status);
    EXPECT_EQ(g.used, c.used);
    EXPECT_EQ(g.no_auth, c.no_auth);
  }
}

TEST(Socks5, Replies) {
  EXPECT_EQ(method_reply(true), (std::array<uint8_t, 2>{5, 0}));
  EXPECT_EQ(method_reply(false), (std::array<uint8_t, 2>{5, 0xFF}));
  EXPECT_EQ(reply(Reply::not_allowed), (std::array<uint8_t, 10>{5, 2, 0, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(reply(Reply::succeeded), (std::array<uint8_t, 10>{5, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(reply_to(Parse::bad_command), Reply::command_not_supported);
  EXPECT_EQ(reply_to(Parse::bad_address_type), Reply::address_type_not_supported);
  EXPECT_EQ(reply_to(Parse::bad_version), Reply::general_failure);
  EXPECT_EQ(reply_to(Parse::bad_request), Reply::general_failure);
}

}  // namespace
}  // namespace mirvane::core::socks5
