/*
 * Tests both halves of the token rule: the check on a URL's text and the check on a resolved
 * socket address. The first runs over a table of URLs with their verdicts. The second fills in
 * socket structures through two small helpers and passes them cast to sockaddr, as the sockets API
 * does. Both include near misses just outside the loopback range, so a check that grows too loose
 * fails here.
 */
#include "base/http/loopback_or_https.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <cstdint>
#include <initializer_list>
#include <utility>

namespace mirvane::base::http {
namespace {

TEST(LoopbackOrHttps, TokensGoOverHttpsOrPlainHttpToThisComputer) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com", true},
      {"https://example.com:8443/api", true},
      {"http://127.0.0.1:9000", true},
      {"http://127.200.3.4", true},
      {"http://0x7f.1", true},
      {"http://[::1]:80", true},
      {"http://localhost:5000", true},
      {"HTTP://LOCALHOST", true},
      {"http://example.com", false},
      {"http://10.0.0.1:80", false},
      {"http://128.0.0.1", false},
      {"http://[::2]", false},
      {"http://[::ffff:127.0.0.1]", false},
      {"http://localhost.example.com", false},
      {"ftp://127.0.0.1", false},
      {"ws://localhost", false},
      {"file:///tmp/x", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& [address, allowed] : cases) EXPECT_EQ(https_or_loopback(address), allowed) << address;
}

sockaddr_in ipv4(std::uint32_t host_order) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(host_order);
  return a;
}

// Each pair is a byte index, 0 to 15, and its value; bytes not named stay zero, so {{15, 1}} gives
// ::1.
sockaddr_in6 ipv6(std::initializer_list<std::pair<int, std::uint8_t>> bytes) {
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  for (auto [i, b] : bytes) a.sin6_addr.s6_addr[i] = b;
  return a;
}

TEST(LoopbackOrHttps, OnlyAddressesOfThisComputerAreLoopback) {
  for (auto [host_order, loopback] : {std::pair<std::uint32_t, bool>{0x7f000001, true},
                                      {0x7fffffff, true},
                                      {0x0a000001, false},
                                      {0x80000001, false},
                                      {0x00000000, false}}) {
    auto a = ipv4(host_order);
    EXPECT_EQ(is_loopback_address(reinterpret_cast<const sockaddr*>(&a)), loopback) << std::hex << host_order;
  }
  auto one = ipv6({{15, 1}});
  auto two = ipv6({{15, 2}});
  auto mapped = ipv6({{10, 0xff}, {11, 0xff}, {12, 127}, {15, 1}});
  EXPECT_TRUE(is_loopback_address(reinterpret_cast<const sockaddr*>(&one)));
  EXPECT_FALSE(is_loopback_address(reinterpret_cast<const sockaddr*>(&two)));
  EXPECT_FALSE(is_loopback_address(reinterpret_cast<const sockaddr*>(&mapped)));
  // A family that is neither IPv4 nor IPv6 must be refused without its bytes being read as an
  // address.
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  EXPECT_FALSE(is_loopback_address(reinterpret_cast<const sockaddr*>(&local)));
}

}  // namespace
}  // namespace mirvane::base::http
