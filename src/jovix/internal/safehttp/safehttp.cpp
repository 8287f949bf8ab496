/*
 * Decides which addresses may be connected to and forces that decision onto outgoing requests. A
 * client's guard overwrites the redirect, proxy and timing settings of a request and hangs a
 * callback on it, which converts the socket address, asks the client's rule and answers with an
 * empty string or a refusal text. The stock rule splits by address family, and IPv6 forms that
 * embed an IPv4 address go back through the IPv4 table, so a new IPv4 range needs adding only
 * there.
 */
#include "jovix/internal/safehttp/safehttp.h"

#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

namespace jovix::safehttp {

namespace ip = boost::asio::ip;

namespace {

bool public_v4(const ip::address_v4& a) {
  const uint32_t v = a.to_uint();
  struct Net {
    uint32_t base;
    int bits;
  };
  static constexpr Net kRefused[] = {
      {0x00000000, 8},   // 0.0.0.0/8, "this network" and the unspecified address
      {0x0A000000, 8},   // 10.0.0.0/8
      {0x64400000, 10},  // 100.64.0.0/10, shared address space
      {0x7F000000, 8},   // 127.0.0.0/8
      {0xA9FE0000, 16},  // 169.254.0.0/16, link-local
      {0xAC100000, 12},  // 172.16.0.0/12
      {0xC0000000, 24},  // 192.0.0.0/24, protocol assignments
      {0xC0A80000, 16},  // 192.168.0.0/16
      {0xC6120000, 15},  // 198.18.0.0/15, benchmarking
      {0xE0000000, 4},   // 224.0.0.0/4, multicast
      {0xF0000000, 4},   // 240.0.0.0/4 and the broadcast address
  };
  for (const Net& n : kRefused) {
    const uint32_t mask = ~uint32_t{0} << (32 - n.bits);
    if ((v & mask) == n.base) return false;
  }
  return true;
}

ip::address_v4 v4_at(const ip::address_v6::bytes_type& b, size_t at) {
  return ip::address_v4(ip::address_v4::bytes_type{b[at], b[at + 1], b[at + 2], b[at + 3]});
}

bool public_v6(const ip::address_v6& a) {
  const auto b = a.to_bytes();
  if (a.is_v4_mapped()) return public_v4(v4_at(b, 12));
  static constexpr std::array<uint8_t, 12> kNat64 = {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::memcmp(b.data(), kNat64.data(), kNat64.size()) == 0) return public_v4(v4_at(b, 12));
  // The IPv4 address follows the two prefix bytes: 2002:7f00:1::1 holds 7f 00 00 01 in bytes 2 to
  // 5 and is judged as 127.0.0.1.
  if (b[0] == 0x20 && b[1] == 0x02) return public_v4(v4_at(b, 2));  // 6to4
  bool compatible = true;  // ::/96, which includes :: and ::1
  for (size_t i = 0; i < 12; ++i) compatible = compatible && b[i] == 0;
  if (compatible) return public_v4(v4_at(b, 12));
  if ((b[0] & 0xfe) == 0xfc) return false;                 // fc00::/7, unique local
  // Only the top two bits of the second byte belong to the prefix, so fe80 through febf match here
  // and fec0 through feff on the next line.
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;  // fe80::/10, link-local
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return false;  // fec0::/10, site-local
  if (b[0] == 0xff) return false;                          // ff00::/8, multicast
  return true;
}

// The address curl is about to connect to; nullopt for other families.
std::optional<ip::address> to_address(const sockaddr* sa, socklen_t len) {
  if (sa->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in in;
    // Copying into a local of the right type avoids reading the generic sockaddr through a pointer
    // of another type; the length check above keeps the copy inside the given address.
    std::memcpy(&in, sa, sizeof in);
    return ip::address_v4(ntohl(in.sin_addr.s_addr));
  }
  if (sa->sa_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6;
    std::memcpy(&in6, sa, sizeof in6);
    ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), in6.sin6_addr.s6_addr, bytes.size());
    return ip::address_v6(bytes, in6.sin6_scope_id);
  }
  return std::nullopt;
}

}  // namespace

bool is_public(const ip::address& address) {
  return address.is_v4() ? public_v4(address.to_v4()) : public_v6(address.to_v6());
}

Client::Client(boost::asio::any_io_executor executor, std::chrono::milliseconds timeout,
               bool allow_private)
    : Client(std::move(executor), timeout, allow_private ? Admit() : Admit(&is_public)) {}

Client::Client(boost::asio::any_io_executor executor, std::chrono::milliseconds timeout,
               Admit admit)
    : http_(std::move(executor)), timeout_(timeout), admit_(std::move(admit)) {}

mirvane::base::http::Request Client::guard(mirvane::base::http::Request request) const {
  request.deadline = std::min(request.deadline, timeout_);
  request.follow_redirects = true;
  request.max_redirects = 2;
  request.connect_timeout = std::chrono::seconds(10);
  request.keep_alive = std::chrono::seconds(30);
  request.direct = true;
  // Drops a check the caller may have set, so a client with an empty rule really admits
  // everything.
  request.admit = nullptr;
  if (admit_) {
    // The rule is captured by copy, so the callback stays valid even if the request outlives this
    // client.
    request.admit = [admit = admit_](const sockaddr* sa, socklen_t len) -> std::string {
      auto address = to_address(sa, len);
      if (!address) return std::string(kNotPublic) + ": unknown address family";
      if (admit(*address)) return {};
      return std::string(kNotPublic) + ": " + address->to_string();
    };
  }
  return request;
}

}  // namespace jovix::safehttp
