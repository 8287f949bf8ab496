/*
 * Parses the two client messages of the handshake from whatever bytes have arrived and builds the
 * fixed-size answers. Neither parser keeps state between calls: each starts again at the first
 * byte, so the input must hold the message from its beginning until the status is no longer
 * incomplete. The version and command are judged as soon as their byte is there, even if the rest
 * is missing. On success, used marks where the following bytes begin.
 */
#include "core/links/browser_host/socks5.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

namespace mirvane::core::socks5 {

namespace {

constexpr uint8_t kVersion = 5;
constexpr uint8_t kConnect = 1;
constexpr uint8_t kIpv4 = 1;
constexpr uint8_t kDomain = 3;
constexpr uint8_t kIpv6 = 4;
constexpr uint8_t kNoAuth = 0;
constexpr uint8_t kNoAcceptableMethod = 0xFF;

}  // namespace

Greeting parse_greeting(std::span<const uint8_t> in) {
  Greeting out;
  if (in.empty()) return out;
  if (in[0] != kVersion) {
    out.status = Parse::bad_version;
    return out;
  }
  if (in.size() < 2) return out;
  // The second byte counts the methods that follow, so 5, 3, 2, 1, 0 needs 2 + 3 = 5 bytes. With a
  // count of 0 the loop finds nothing and the greeting is still done, with no_auth false; done
  // alone does not mean a usable method was offered.
  const std::size_t total = 2 + std::size_t{in[1]};
  if (in.size() < total) return out;
  for (std::size_t i = 2; i < total; ++i)
    if (in[i] == kNoAuth) out.no_auth = true;
  out.status = Parse::done;
  out.used = total;
  return out;
}

Request parse_request(std::span<const uint8_t> in) {
  Request out;
  auto fail = [&](Parse why) {
    out.status = why;
    return out;
  };
  if (in.empty()) return out;
  if (in[0] != kVersion) return fail(Parse::bad_version);
  if (in.size() < 2) return out;
  if (in[1] != kConnect) return fail(Parse::bad_command);
  if (in.size() < 4) return out;
  if (in[2] != 0) return fail(Parse::bad_request);
  std::size_t at = 4;
  switch (in[3]) {
    case kIpv4: {
      if (in.size() < at + 4) return out;
      boost::asio::ip::address_v4::bytes_type bytes;
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = in[at + i];
      out.host = boost::asio::ip::address_v4(bytes).to_string();
      at += 4;
      break;
    }
    case kIpv6: {
      if (in.size() < at + 16) return out;
      boost::asio::ip::address_v6::bytes_type bytes;
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = in[at + i];
      out.host = "[" + boost::asio::ip::address_v6(bytes).to_string() + "]";
      at += 16;
      break;
    }
    case kDomain: {
      if (in.size() < at + 1) return out;
      const std::size_t length = in[at];
      if (length == 0) return fail(Parse::bad_request);
      if (in.size() < at + 1 + length) return out;
      out.host.assign(reinterpret_cast<const char*>(in.data() + at + 1), length);
      // An IPv6 address sent as a name comes without its brackets.
      if (out.host.find(':') != std::string::npos && out.host.front() != '[') out.host = "[" + out.host + "]";
      at += 1 + length;
      break;
    }
    default: return fail(Parse::bad_address_type);
  }
  // The host is already filled in here, so it is cleared to keep an incomplete result from
  // carrying a destination without its port.
  if (in.size() < at + 2) {
    out.host.clear();
    return out;
  }
  // The high byte comes first: 0x01, 0xBB gives 256 + 187 = 443.
  out.port = static_cast<uint16_t>((uint16_t{in[at]} << 8) | in[at + 1]);
  out.status = Parse::done;
  out.used = at + 2;
  return out;
}

std::array<uint8_t, 2> method_reply(bool accepted) { return {kVersion, accepted ? kNoAuth : kNoAcceptableMethod}; }

std::array<uint8_t, 10> reply(Reply code) {
  return {kVersion, static_cast<uint8_t>(code), 0, kIpv4, 0, 0, 0, 0, 0, 0};
}

Reply reply_to(Parse status) {
  switch (status) {
    case Parse::bad_command: return Reply::command_not_supported;
    case Parse::bad_address_type: return Reply::address_type_not_supported;
    default: return Reply::general_failure;
  }
}

}  // namespace mirvane::core::socks5
