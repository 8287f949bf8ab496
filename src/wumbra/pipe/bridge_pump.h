// The message pump that joins the WebSocket carried on a device link with
// the WebSocket of a local service while the peer service serves it. Three
// branches run on one strand: the writer to the link, messages from the
// local service, and messages from the device with keep-alive pings. The
// first branch to end ends the pump; the caller then winds both sockets up
// (a close on the link socket, the local connection dropped).
//
// Messages towards the link wait in a queue of at most 4 MiB: the local
// reader waits while it is full and pings are skipped, while pongs always
// join it. Messages are never split or merged.
#pragma once

#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace wumbra {

enum class WsKind { text, binary, ping, pong, close };

struct WsMessage {
  WsKind kind = WsKind::text;
  std::string payload;
};

// One WebSocket as the pump sees it. Each socket has at most one receive and
// one send in flight; close() ends both.
class MessageSocket {
 public:
  virtual ~MessageSocket() = default;
  // The next message; none when the stream ended.
  virtual boost::asio::awaitable<mirvane::base::Result<std::optional<WsMessage>>> receive() = 0;
  virtual boost::asio::awaitable<mirvane::base::Status> send(WsMessage m) = 0;
  virtual void close() = 0;
  // For a socket that answers pings itself and hands out no control
  // frames: `hook` runs (on any thread) for each ping or pong that arrives,
  // so that they still count as signs of life.
  virtual void on_control_frame(std::function<void()> hook) { (void)hook; }
};

enum class BridgeEnded { writer, local, device };

struct BridgeLimits {
  std::chrono::steady_clock::duration ping_period = std::chrono::seconds(30);
  std::chrono::steady_clock::duration idle = std::chrono::seconds(90);
  std::chrono::steady_clock::duration send = std::chrono::seconds(30);
  std::size_t queue_bytes = 4u << 20;
};

// Runs until a branch ends and says which. Operations still in flight on the
// sockets then are left to end when the caller closes them.
boost::asio::awaitable<BridgeEnded> peer_service_bridge_pump(std::shared_ptr<MessageSocket> link,
                                                             std::shared_ptr<MessageSocket> local,
                                                             BridgeLimits limits = {});

}  // namespace wumbra
