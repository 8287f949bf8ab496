// The network path to a hub: the target of a URL, the proxy that the
// environment names for it (HTTPS_PROXY, HTTP_PROXY, ALL_PROXY, NO_PROXY,
// also in lower case), and a tunnel through a plain http proxy with
// HTTP CONNECT and Basic credentials taken from the proxy URL. The proxy's
// user info is never printed: errors name the proxy by host and port only.
#pragma once

#include "base/result.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorbel {

struct UrlTarget {
  std::string host;  // as browsers write it, the brackets of an IPv6 literal removed
  uint16_t port = 0;
  bool tls = false;
  bool operator==(const UrlTarget&) const = default;
};

// ws, wss, http or https (lower case) followed by "://", else
// "not a ws(s) or http(s) url: <url>"; the rest read by base::WebUrl, an
// address it refuses (a port out of range or not a number, a host that
// does not parse, none at all) an error that names the fault but not the
// address. Without a port 443 with TLS, else 80.
mirvane::base::Result<UrlTarget> parse_url_target(std::string_view url);

// A host of this computer as base::is_loopback_host reads it (localhost,
// 127.0.0.0/8 in any of its number forms, ::1); a name that merely starts
// with "127." is not one.
bool host_is_loopback(std::string_view host);

// The value of an environment variable, none when unset or empty.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
// The process environment, then the login shell's.
EnvLookup default_env_lookup();

// The proxy URL for `target`, none when it is reached directly (no
// variable, a loopback host, or a NO_PROXY entry that matches).
std::optional<std::string> proxy_for_target(const UrlTarget& target, const EnvLookup& env);

// A proxy URL taken apart: where to connect, and the Base64 Basic
// credentials when it carries user info.
struct ProxyEndpoint {
  std::string address;  // host:port
  std::optional<std::string> credentials;
  bool operator==(const ProxyEndpoint&) const = default;
};
mirvane::base::Result<ProxyEndpoint> parse_proxy_url(std::string_view proxy_url);

// The CONNECT request head for host:port.
std::string proxy_connect_request(std::string_view host, uint16_t port,
                                  const std::optional<std::string>& credentials);

// The proxy's reply head (up to and including the blank line): fine when
// the second word of its status line is exactly "200", else
// "proxy <address> refused the tunnel: <status line>".
mirvane::base::Status proxy_reply_check(std::string_view head, std::string_view address);

// Opens a TCP connection to host:port through the system's resolver,
// trying each address in turn.
boost::asio::awaitable<mirvane::base::Result<boost::asio::ip::tcp::socket>> tcp_connect(
    std::string host, uint16_t port);

// A TCP stream on which the proxy has accepted a tunnel to host:port;
// nothing past the reply head has been read from it.
boost::asio::awaitable<mirvane::base::Result<boost::asio::ip::tcp::socket>> connect_via_proxy(
    std::string proxy_url, std::string host, uint16_t port);

}  // namespace zorbel
