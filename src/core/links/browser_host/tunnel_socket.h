// The tunnel's WebSocket, run by both ends: one reader that hands frames to
// the streams, one writer that drains the outgoing queue and pings every
// 30 s. When either ends the other is stopped, every stream of the tunnel
// is finished and the outgoing queue is closed (the tunnel is dead).
#pragma once

#include "core/links/browser_host/screencast.h"
#include "core/links/browser_host/tunnel_stream.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>

namespace mirvane::core {

// `serve_port` is the serving end's loopback port: open frames start a
// stream to it. The requesting end passes 0 and ignores open frames.
// Must be called on `ws`'s strand.
boost::asio::awaitable<void> tunnel_link_run(HostWebSocket& ws, TunnelQueueRef outgoing, StreamMapRef streams,
                                             uint16_t serve_port);

// The serving end of a tunnel to `port`, after "tunnel_ready" was sent.
boost::asio::awaitable<void> tunnel_socket_serve(HostWebSocket& ws, uint16_t port);

TunnelQueueRef tunnel_queue_new(const boost::asio::any_io_executor& ex);

}  // namespace mirvane::core
