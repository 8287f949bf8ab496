// WebSockets over a device link. A link is a byte stream inside this
// process; to run a standard WebSocket on it, its bytes are carried to and
// from one end of a local socket pair whose other end the WebSocket uses.
// The pair belongs to this process alone: nothing else can reach it.
//
// Also the bridge pump's view of a WebSocket connection.
#pragma once

#include "base/result.h"
#include "core/links/zorbel_bridge/local_service.h"
#include "wumbra/pipe/bridge_pump.h"
#include "wumbra/pipe/peer_link.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mirvane::core::peer {

// A WebSocket (not yet opened) whose bytes travel over `link`, on a strand
// of the process-wide runtime. Closing the WebSocket's transport ends the
// link; the link ending ends the transport's reading.
base::Result<ServiceLink> link_websocket(wumbra::PeerLink link);

// One WebSocket connection as the bridge pump uses it. Its operations run
// on the connection's strand; pings are answered by the connection itself
// and reported through on_control_frame.
class WsMessageSocket final : public wumbra::MessageSocket,
                              public std::enable_shared_from_this<WsMessageSocket> {
 public:
  explicit WsMessageSocket(ServiceLink link) : link_(std::move(link)) {}

  boost::asio::awaitable<base::Result<std::optional<wumbra::WsMessage>>> receive() override;
  boost::asio::awaitable<base::Status> send(wumbra::WsMessage m) override;
  void close() override;
  void on_control_frame(std::function<void()> hook) override;

  // Sends a close message without a code, waiting at most `limit`, then
  // closes the transport. Failures are ignored.
  boost::asio::awaitable<void> close_within(std::chrono::steady_clock::duration limit);

 private:
  ServiceLink link_;
};

}  // namespace mirvane::core::peer
