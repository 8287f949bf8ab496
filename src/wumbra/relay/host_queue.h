// The outgoing queue of one host connection: unbounded, any number of
// producers (the connection's stream tasks), one consumer (the host loop).
// Once the connection ends the queue is closed and later pushes are
// dropped without notice.
#pragma once

#include "wumbra/relay/host_messages.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace wumbra {

class HostQueue {
 public:
  explicit HostQueue(const boost::asio::any_io_executor& ex) : signal_(ex, 1) {}

  // False when the queue is closed (the message is dropped).
  bool push(HostMessage m);
  // The oldest message, if any, without waiting.
  std::optional<HostMessage> try_pop();
  // Waits for the next push (or the close) since the last wait; a push
  // made before still wakes it once. Spurious wake-ups are possible.
  boost::asio::awaitable<void> wait();
  // Wakes a waiter without a message.
  void wake();
  void close();

 private:
  std::mutex mu_;
  std::deque<HostMessage> items_;
  bool closed_ = false;
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> signal_;
};

using HostQueueRef = std::shared_ptr<HostQueue>;

}  // namespace wumbra
