// Web addresses parsed and written the way browsers do (the WHATWG URL
// Standard): IPv4 in all its number forms, IPv6, international domain names
// through UTS #46, default ports dropped, "/" as the path of an empty special
// address, percent-encoding, origins and the host and port setters.
//
// A subset: no base addresses, no Windows drive letters in file paths, and
// blob origins are opaque.
#pragma once

#include "base/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mirvane::base {

enum class WebHostKind : uint8_t { domain, ipv4, ipv6, opaque, empty };

struct WebHost {
  WebHostKind kind = WebHostKind::empty;
  // The serialised host: a domain in ASCII, dotted IPv4, bracketed IPv6.
  std::string text;
  uint32_t ipv4 = 0;
  std::array<uint16_t, 8> ipv6{};
};

class WebUrl {
 public:
  // Parses an absolute address. The failure names what was wrong
  // ("invalid domain character", "relative URL without a base", ...).
  static Result<WebUrl> parse(std::string_view input);

  const std::string& scheme() const { return scheme_; }
  bool special() const;
  const std::optional<WebHost>& host() const { return host_; }
  // The host as written in the address; empty without one.
  std::string host_text() const { return host_ ? host_->text : std::string(); }
  std::optional<uint16_t> port() const { return port_; }
  // The scheme's default port (80, 443, 21): none for other schemes.
  std::optional<uint16_t> default_port() const;
  std::string path() const;
  const std::optional<std::string>& query() const { return query_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // True for an address that cannot take path segments ("mailto:x").
  bool opaque_path() const { return opaque_path_; }

  // Drops a last empty path segment (the lone "/" of an origin), appends
  // `encoded` as path segments (already percent-encoded, see
  // encode_path_segment) and replaces the query. False, and nothing
  // changed, for an address with an opaque path.
  bool append_segments(const std::vector<std::string>& encoded, std::optional<std::string> query);

  // The whole address, as browsers write it.
  std::string href() const;
  // "scheme://host[:port]" for http, https, ws, wss and ftp; "null" else.
  std::string origin() const;
  bool has_tuple_origin() const;

  // The host setter: a host that does not parse, or an address that cannot
  // have one, leaves the address unchanged (false).
  bool set_hostname(std::string_view host);
  // The port setter: a port equal to the scheme's default is dropped. An
  // address without a host, or a file address, keeps its port (false).
  bool set_port(uint16_t port);

 private:
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<WebHost> host_;
  std::optional<uint16_t> port_;
  bool opaque_path_ = false;
  std::string opaque_;
  std::vector<std::string> segments_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;

  friend struct WebUrlParser;
};

// "%XX" (either case) to its byte; everything else, a "%" without two hex
// digits included, copied. The result need not be UTF-8.
std::string percent_decode(std::string_view s);

// The name-value pairs of an application/x-www-form-urlencoded text (a
// query without its "?"), in order: split at "&", empty pieces skipped,
// each cut at its first "=", "+" read as a space, percent-escapes decoded.
// The results are bytes as decoded; they need not be UTF-8.
std::vector<std::pair<std::string, std::string>> form_urlencoded_pairs(std::string_view input);

// One path segment: UTF-8 bytes of the path percent-encode set, and "/",
// "%" and "\\" too, as "%XX"; so a value stays one segment and a "%" in it
// is never read as an escape.
std::string encode_path_segment(std::string_view segment);

// Every byte of `text` but ASCII letters, digits, "-._~" and the bytes of
// `also_plain` as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text, std::string_view also_plain = {});

// One value of a query as forms write it: percent_encode's bytes kept,
// a space as "+", every other byte "%XX".
std::string form_value_encode(std::string_view text);

// application/x-www-form-urlencoded: "k=v" pairs joined by "&"; ASCII
// letters, digits and "*-._" stay, a space becomes "+", every other byte
// "%XX".
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

// Parses a host as the Standard does for special addresses (percent
// decoding, UTS #46 mapping, IPv4 number forms, bracketed IPv6).
Result<WebHost> parse_web_host(std::string_view input, bool special);

// True for a host of this computer: the domain "localhost", an IPv4
// address in 127.0.0.0/8 and the IPv6 address ::1 (as parsed, so
// "LOCALHOST" and "0x7f.1" are ones too).
bool is_loopback_host(const WebHost& host);


}  // namespace mirvane::base
