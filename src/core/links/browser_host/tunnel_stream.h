// What both ends of the remote page tunnel share: the tunnel frame, the
// stream inbox, the outgoing queue, the stream map and the pipe that carries
// one TCP connection over the tunnel as one numbered stream.
//
// Frames are binary WebSocket messages: a 32-bit big-endian stream id, one
// kind byte and, for data, the payload.
#pragma once

#include "core/links/browser_host/tunnel_frame.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mirvane::core {

inline constexpr std::size_t kTunnelQueueSize = 256;
inline constexpr std::size_t kTunnelReadSize = 32768;
inline constexpr auto kTunnelQueueLimit = std::chrono::seconds(15);
inline constexpr auto kTunnelPingPeriod = std::chrono::seconds(30);
// Streams one tunnel carries at once; open frames beyond it are refused
// with a close frame.
inline constexpr std::size_t kTunnelMaxStreams = 256;

struct StreamMessage {
  enum class Kind { data, end, close };
  Kind kind = Kind::data;
  std::string bytes;
  StreamMessage() = default;
  StreamMessage(Kind k, std::string b = {}) : kind(k), bytes(std::move(b)) {}
};

// A stream's inbox: bounded, any number of senders, one receiver. Once the
// stream map lets go of it (`finish`), the receiver still gets what was
// queued and then sees the end.
class StreamInbox {
 public:
  enum class Sent { sent, timed_out, closed };

  explicit StreamInbox(const boost::asio::any_io_executor& ex) : ch_(ex, kTunnelQueueSize) {}

  // Waits at most `limit` for room.
  boost::asio::awaitable<Sent> send(StreamMessage m, std::chrono::steady_clock::duration limit);
  // Only when there is room at once.
  bool try_send(StreamMessage m);
  // The next message; none once finished and drained, or cancelled.
  boost::asio::awaitable<std::optional<StreamMessage>> receive();
  void finish();
  // The receiver has gone: waiting senders fail at once.
  void abandon();

 private:
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code, StreamMessage)> ch_;
  std::atomic<bool> finished_{false};
};

using StreamInboxRef = std::shared_ptr<StreamInbox>;

// Binary messages to the far end. The task that writes the WebSocket owns
// the receiving side and closes the queue when it ends.
using TunnelQueue = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;
using TunnelQueueRef = std::shared_ptr<TunnelQueue>;

// Offers a close frame for `id` without waiting; dropped when there is no room.
void tunnel_offer_close(TunnelQueue& q, uint32_t id);

// The open streams of one tunnel, by id. Its lock is held only for the map
// operation itself.
class StreamMap {
 public:
  // False, and nothing inserted, when the map already holds
  // kTunnelMaxStreams other streams. A stream under the same id is finished.
  bool insert(uint32_t id, StreamInboxRef inbox);
  StreamInboxRef find(uint32_t id);
  // Takes the stream out (not finished: the caller does that).
  StreamInboxRef take(uint32_t id);
  // Takes the stream out and finishes it, only while `id` still maps to `own`.
  void remove_own(uint32_t id, const StreamInbox* own);
  // Finishes every stream and empties the map.
  void clear();
  std::size_t size();

 private:
  std::mutex mu_;
  std::unordered_map<uint32_t, StreamInboxRef> streams_;
};

using StreamMapRef = std::shared_ptr<StreamMap>;

// Carries `socket` over the tunnel as stream `id` until both directions have
// ended, then takes the stream out of the map and closes the socket.
boost::asio::awaitable<void> tunnel_stream_pipe(boost::asio::ip::tcp::socket socket, uint32_t id,
                                                TunnelQueueRef outgoing, StreamMapRef streams,
                                                StreamInboxRef inbox);

// The far end's frames as the tunnel's reader handles them: data and end
// are queued into the stream's inbox (at most 15 s each; on a data time-out
// the stream is taken out and a close frame offered), a close takes the
// stream out. Open frames are the serving end's own business and are
// ignored here, as are unknown kinds and short frames.
boost::asio::awaitable<void> tunnel_deliver_frame(const TunnelFrame& frame, TunnelQueue& outgoing,
                                                  StreamMap& streams);

}  // namespace mirvane::core
