// Connections to the relay and to local services: TCP with a connect limit,
// then for https and wss TLS that checks the certificate chain against the
// system's certificate authorities, checks the host name and sends it by SNI.
#pragma once

#include "base/web_url.h"
#include "wumbra/relay/relay_error.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace wumbra {

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

struct NetLimits {
  std::chrono::steady_clock::duration connect = std::chrono::seconds(15);
  // The HTTP exchange, from sending the request to the last body byte.
  std::chrono::steady_clock::duration exchange = std::chrono::seconds(30);
  // The WebSocket opening: connection, TLS and the upgrade together.
  std::chrono::steady_clock::duration ws_open = std::chrono::seconds(30);
  std::size_t max_body = 4u << 20;
};

// A client TLS context that verifies peers against the system store
// (OpenSSL's default paths, which honour SSL_CERT_FILE and SSL_CERT_DIR).
std::shared_ptr<boost::asio::ssl::context> relay_tls_context();

// The port of a URL, or the scheme's default (80 for http and ws, 443 for
// https and wss).
std::string url_port(const mirvane::base::WebUrl& u);
// The host of a URL as the resolver and the certificate check want it
// (without brackets for IPv6).
std::string url_host(const mirvane::base::WebUrl& u);

// Resolves and connects, trying each address in turn, within `limit`. The
// stream's own deadline is cleared on success.
boost::asio::awaitable<RelayResult<boost::beast::tcp_stream>> tcp_connect(
    std::string host, std::string port, std::chrono::steady_clock::duration limit,
    RelayErrorKind kind);

// The TLS client handshake on a connected stream, with host name check
// and SNI, bounded by the stream's current deadline.
boost::asio::awaitable<RelayResult<std::unique_ptr<TlsStream>>> tls_connect(
    boost::beast::tcp_stream tcp, boost::asio::ssl::context& ctx, const std::string& host,
    RelayErrorKind kind);

// A header value that is safe to send: no control character but tab.
bool valid_header_value(std::string_view v);

}  // namespace wumbra
