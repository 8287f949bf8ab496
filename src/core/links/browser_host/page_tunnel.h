// The requesting end of the remote page tunnel: a loopback web address of
// another device (its development server on localhost:5173, say) opens here
// through local listeners, on the page's own port where it is free, whose
// connections travel as numbered streams over one WebSocket to that
// device's `mirvane.browser` service.
#pragma once

#include "base/result.h"
#include "core/links/browser_host/discovery.h"
#include "core/links/browser_host/tunnel_stream.h"
#include "zorbel/async_mutex.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace mirvane::core {

struct TunnelHandle {
  TunnelQueueRef outgoing;
  StreamMapRef streams;
  std::atomic<uint32_t> next_id{1};
  // Live while the tunnel's connection task runs.
  bool live() const { return outgoing && outgoing->is_open(); }
};

// A device is named as the device router knows it; none is this computer.
using ForwardDevice = std::optional<std::string>;

struct ForwardState {
  ForwardState(ForwardDevice d, uint16_t port);
  ForwardDevice device;
  zorbel::AsyncMutex tunnel_lock;
  std::shared_ptr<TunnelHandle> tunnel;  // guarded by tunnel_lock
  uint16_t remote_port = 0;
};

struct ForwardedPage {
  std::string browser_url;
  uint16_t remote_port = 0;
  uint16_t local_port = 0;
};

// None when `address` is not a loopback web address.
boost::asio::awaitable<base::Result<std::optional<ForwardedPage>>> forward_remote_page(ForwardDevice device,
                                                                                    std::string address);

std::string forwarded_page_url(const LoopbackWebUrl& page, uint16_t local_port, bool has_ipv6);

std::shared_ptr<ForwardState> forward_state_new(ForwardDevice device, uint16_t remote_port);

void spawn_forward_accept_loop(std::shared_ptr<boost::asio::ip::tcp::acceptor> listener,
                               std::shared_ptr<ForwardState> state);

// A live tunnel for the forward, opening one when there is none.
boost::asio::awaitable<base::Result<std::shared_ptr<TunnelHandle>>> ensure_tunnel(std::shared_ptr<ForwardState> state);

// One browser connection carried as a new stream.
boost::asio::awaitable<void> forward_connection(boost::asio::ip::tcp::socket connection,
                                                std::shared_ptr<ForwardState> state);

}  // namespace mirvane::core
