// One WebSocket connection of the daemon's /ws endpoint, after the token
// check: the read loop, the two methods the connection answers itself
// (`subscribe`, `unsubscribe`), one task per other request (run through the
// dispatcher with the local origin), the event forwarder and the writer.
//
// Memory per connection is bounded: at most DaemonState::max_in_flight requests run at
// once (a request past that is answered at once with an error and the
// connection stays usable), and the outgoing queue holds at most
// max_queued_bytes of texts waiting for a client that does not read (past
// that the connection is closed with a close frame saying why; see
// OutgoingQueue).
#pragma once

#include "zorbel/calls/request_origin.h"
#include "zorbel/daemon/daemon_state.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace zorbel {

using WsStream = boost::beast::websocket::stream<boost::beast::tcp_stream>;

// Which sessions' events a connection receives.
struct ConnSubscriptions {
  std::mutex mu;
  std::set<std::string> sessions;
  bool all = false;
};

// Serves `ws` until its read side ends. `on_open` receives a function that
// closes the socket (the server calls it at shutdown); it runs before the
// first read. Every request is run for `origin`: local, or another device's
// passed on by the host's service.
boost::asio::awaitable<void> daemon_ws_connection(
    WsStream ws, std::shared_ptr<DaemonState> state,
    std::function<void(std::function<void()>)> on_open = {},
    RequestOrigin origin = RequestOrigin::local());

}  // namespace zorbel
