// The background service's answer to the desktop's "backend.open", and the
// one-connection loopback bridge that leads the desktop to a link the
// service opened to another device's service.
#pragma once

#include "base/codec/value.h"
#include "base/oneshot.h"
#include "base/result.h"
#include "core/links/zorbel_bridge/local_service.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <string>
#include <variant>

namespace mirvane::core {

// {"service", "machine"}: for this computer (no machine, or one that is
// not text) the service's own loopback address; for a device, the address
// "ws://127.0.0.1:<port>/<random v4 UUID, hyphenated>" of a fresh bridge to
// a link to that device's service.
boost::asio::awaitable<base::Result<base::codec::Value>> backend_open(base::codec::Value params);

// Runs backend_open on the agent runtime; the reply is the JSON value or
// the error's text.
void backend_open_start(base::codec::Value params,
                        base::OneShotSender<std::variant<base::codec::Value, std::string>> reply);

// Waits (the accept window, 10 s) for one WebSocket client on `listener`
// whose upgrade asks for `path`, answering other paths with 403, then
// passes every message unchanged between that client and `link` until
// either side ends. Pings are answered on each side of the bridge; a
// device that stops answering ends the bridge. Reports nothing.
boost::asio::awaitable<void> desktop_device_bridge(boost::asio::ip::tcp::acceptor listener, std::string path,
                                                   ServiceLink link);

}  // namespace mirvane::core
