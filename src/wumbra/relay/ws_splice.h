// Joins a relay WebSocket with a byte stream (a local TCP connection, or the
// far end of an in-memory pipe): each read of up to 16,384 bytes becomes one
// binary message, sent within 30 s; text and binary messages are written as
// their bytes; pings and pongs are skipped. The end of the byte stream sends
// a close message without code (within 2 s); a close, the end or an error of
// the WebSocket ends the writing side of the byte stream.
//
// Both connections are closed when the splice returns.
#pragma once

#include "wumbra/pipe/byte_stream.h"
#include "wumbra/relay/relay_websocket.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>

namespace wumbra {

inline constexpr std::size_t kSpliceChunk = 16384;

struct SpliceLimits {
  std::chrono::steady_clock::duration send = std::chrono::seconds(30);
  std::chrono::steady_clock::duration close = std::chrono::seconds(2);
  // None: return when both directions ended. Set: return as soon as the
  // bytes-to-relay direction ended, or this long after the relay-to-bytes
  // direction ended.
  std::optional<std::chrono::steady_clock::duration> grace;
};

boost::asio::awaitable<void> ws_byte_splice(std::shared_ptr<RelayWebSocket> ws,
                                            std::shared_ptr<ByteStream> bytes, SpliceLimits limits);

}  // namespace wumbra
