// A fair asynchronous lock: holders are admitted one at a time, in the
// order they asked. Used around an agent's standard input so that lines of
// concurrent writers never interleave and go out in request order.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

namespace zorbel {

class AsyncMutex {
 public:
  explicit AsyncMutex(boost::asio::any_io_executor ex) : slots_(std::move(ex), 1) {}

  // Releases the lock when destroyed.
  class Guard {
   public:
    explicit Guard(AsyncMutex* m) : m_(m) {}
    Guard(Guard&& o) noexcept : m_(o.m_) { o.m_ = nullptr; }
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (m_) m_->slots_.try_receive([](boost::system::error_code) {});
    }

   private:
    AsyncMutex* m_;
  };

  // Waits for the lock. The mutex must outlive the guard.
  boost::asio::awaitable<Guard> lock() {
    // The channel holds one token: a send waits while another holder owns
    // it, and waiting senders are served first come, first served.
    co_await slots_.async_send(boost::system::error_code{},
                               boost::asio::as_tuple(boost::asio::use_awaitable));
    co_return Guard(this);
  }

 private:
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> slots_;
};

}  // namespace zorbel
