// One connection to the browser host service: its first message makes it
// a screencast of a fresh headless page ("open") or the serving end of a
// remote page tunnel to one loopback port of this device ("tunnel").
// Everything the client must know travels on the connection; nothing is
// returned.
#pragma once

#include "core/links/browser_host/screencast.h"
#include "core/links/browser_host/tunnel_stream.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>

namespace mirvane::core {

// How long a session waits for its first message before it ends unanswered.
inline constexpr std::chrono::milliseconds kFirstMessageLimit{15'000};

// Runs one session on an upgraded server connection until it ends. Must be
// called on the connection's strand.
boost::asio::awaitable<void> browser_host_session(HostWebSocket ws,
                                                  std::chrono::milliseconds first_message_limit = kFirstMessageLimit);

// The serving end of one stream: connects to `port` on 127.0.0.1, else on
// ::1, and pipes; a stream that cannot connect is taken out and answered
// with a close frame.
boost::asio::awaitable<void> tunnel_stream_task(StreamInboxRef inbox, StreamMapRef streams, TunnelQueueRef outgoing,
                                                uint32_t id, uint16_t port);

}  // namespace mirvane::core
