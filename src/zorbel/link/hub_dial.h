// Opening a hub's WebSocket: directly or through the proxy the environment
// names, TLS for wss (the system's trusted roots, the host name checked
// against the certificate, SNI), then the client's opening handshake. A
// refused upgrade keeps the reply's HTTP status.
#pragma once

#include "base/error.h"
#include "zorbel/proxy/proxy.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace zorbel {

using HubPlainWs = boost::beast::websocket::stream<boost::beast::tcp_stream>;
using HubTlsWs =
    boost::beast::websocket::stream<boost::asio::ssl::stream<boost::beast::tcp_stream>>;

// The largest message read from a hub.
inline constexpr std::size_t kHubMessageLimit = std::size_t(64) << 20;

// One open connection: exactly one of the two streams is set.
struct HubWs {
  std::shared_ptr<boost::asio::ssl::context> tls_context;
  std::unique_ptr<HubTlsWs> tls;
  std::unique_ptr<HubPlainWs> plain;
};

struct HubDialResult {
  std::optional<HubWs> ws;
  mirvane::base::Error error;
  // The HTTP status of a refused upgrade, 0 otherwise.
  unsigned refused_status = 0;
};

// The error of a refused upgrade: "the hub refused the connection: HTTP
// <status>".
mirvane::base::Error hub_refusal_error(unsigned status);
// The status of such an error anywhere in a chain, 0 when none.
unsigned hub_refusal_status(const mirvane::base::Error& error);

// `url` is the full ws(s) URL with path and query. The caller bounds the
// whole dial.
boost::asio::awaitable<HubDialResult> dial_hub_ws(std::string url, EnvLookup env);

}  // namespace zorbel
