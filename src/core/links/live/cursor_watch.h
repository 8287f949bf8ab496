// A single-value cell carrying the feed store's cursor to waiting readers.
// Readers wait until the value passes the cursor they already have, for a
// limited time; a writer sets a new value and wakes them all. The cell has
// its own lock: no other lock is held while waiting.
//
// Thread-safety: all members may be called from any thread.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace mirvane::core {

class CursorWatch {
 public:
  std::uint64_t get() const;
  // Stores `value` and wakes every waiter.
  void set(std::uint64_t value);
  // Returns once the value is greater than `seen`, or after `limit`.
  boost::asio::awaitable<void> wait_above(std::uint64_t seen, std::chrono::milliseconds limit);

 private:
  using Bell = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  mutable std::mutex mu_;
  std::uint64_t value_ = 0;
  // One bell per waiter; a ring is kept until it is heard.
  std::list<std::shared_ptr<Bell>> waiters_;
};

}  // namespace mirvane::core
