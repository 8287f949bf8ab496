// What the service's loopback listeners share before a connection becomes a
// WebSocket: a bounded count of the connections let in (those still doing
// their upgrade, or those open), and the plain HTTP refusal.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/status.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace mirvane::core {

// A place among at most `max` holders of `counter`, held until released or
// destroyed; not taken when the others already hold them all.
class ListenerSlot {
 public:
  ListenerSlot(std::atomic<std::size_t>& counter, std::size_t max);
  ~ListenerSlot() { release(); }
  ListenerSlot(const ListenerSlot&) = delete;
  ListenerSlot& operator=(const ListenerSlot&) = delete;

  bool taken() const { return taken_; }
  void release();

 private:
  std::atomic<std::size_t>& counter_;
  bool taken_;
};

// Answers `status` (with `body` as plain text when it is not empty) within
// `limit`, then shuts the connection in both directions.
boost::asio::awaitable<void> refuse_request(boost::beast::tcp_stream& stream,
                                            boost::beast::http::status status, std::string body = {},
                                            std::chrono::seconds limit = std::chrono::seconds(10));

}  // namespace mirvane::core
