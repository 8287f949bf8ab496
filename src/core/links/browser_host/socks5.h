// The SOCKS version 5 messages (RFC 1928) the headless browser's proxy
// reads and writes: the client's greeting, its connect request and the
// server's replies. Only CONNECT without authentication is spoken. Pure
// functions of their bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace mirvane::core::socks5 {

enum class Parse {
  // A whole message; `used` bytes of the input are its.
  done,
  // The input ends before the message does: read more.
  incomplete,
  // Not SOCKS version 5.
  bad_version,
  // A command other than CONNECT (BIND, UDP ASSOCIATE, ...).
  bad_command,
  // An address type other than IPv4, a domain name or IPv6.
  bad_address_type,
  // An empty domain name, or a nonzero reserved byte.
  bad_request,
};

struct Greeting {
  Parse status = Parse::incomplete;
  std::size_t used = 0;
  // The client offers "no authentication required".
  bool no_auth = false;
};

// VER NMETHODS METHODS...
Greeting parse_greeting(std::span<const uint8_t> in);

struct Request {
  Parse status = Parse::incomplete;
  std::size_t used = 0;
  // The destination as a web address writes a host: the domain name as
  // sent, dotted IPv4, or IPv6 in brackets (an IPv6 address sent as a name
  // gets them too).
  std::string host;
  uint16_t port = 0;
};

// VER CMD RSV ATYP DST.ADDR DST.PORT
Request parse_request(std::span<const uint8_t> in);

enum class Reply : uint8_t {
  succeeded = 0x00,
  general_failure = 0x01,
  not_allowed = 0x02,
  network_unreachable = 0x03,
  host_unreachable = 0x04,
  connection_refused = 0x05,
  ttl_expired = 0x06,
  command_not_supported = 0x07,
  address_type_not_supported = 0x08,
};

// The greeting's answer: "no authentication", or "no acceptable method".
std::array<uint8_t, 2> method_reply(bool accepted);

// A reply to a request, with 0.0.0.0:0 as the bound address.
std::array<uint8_t, 10> reply(Reply code);

// The reply to a request that did not parse (`status` is not done or
// incomplete).
Reply reply_to(Parse status);

}  // namespace mirvane::core::socks5
