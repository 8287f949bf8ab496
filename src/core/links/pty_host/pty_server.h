// The PTY service's side of one accepted WebSocket connection: one JSON
// request ("ping", "open", "attach", "list", "kill", "send", "read",
// "set_status") and its reply; a successful "open" or "attach" then
// carries the terminal stream (binary both ways, {"resize"} in, {"meta"}
// and {"exit"} or {"success"} out).
#pragma once

#include "core/links/pty_host/pty_host.h"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <memory>

namespace mirvane::core {

inline constexpr uint64_t kPtyProtocol = 1;

using PtyWebSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

// Serves the connection to its end; the stream runs on a strand of its own.
// `thread` is the agent thread whose token admitted the connection (none:
// the user's token): the sessions it opens are recorded as its own, and its
// input into, restarts and kills of any other session pass the terminal
// gate first (asked at a window; refused without one).
boost::asio::awaitable<void> pty_daemon_server(PtyWebSocket ws, std::shared_ptr<PtyHost> host,
                                               std::optional<uint64_t> thread = std::nullopt);

}  // namespace mirvane::core
