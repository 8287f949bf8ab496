// A notify-all signal for asynchronous waiters. A waiter subscribes first,
// then looks at the state it cares about, then waits: a notification that
// comes between the look and the wait still wakes it, because it was
// already subscribed. Each subscription is woken at most once.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace zorbel {

class Notify {
 public:
  class Waiter {
   public:
    explicit Waiter(boost::asio::any_io_executor ex) : ch_(std::move(ex), 1) {}
    // Completes once notified (true), or when `deadline` passes first
    // (false). Cancelling the awaiting task ends the wait.
    boost::asio::awaitable<bool> wait_until(std::chrono::steady_clock::time_point deadline);
    // Completes once notified.
    boost::asio::awaitable<void> wait();

   private:
    friend class Notify;
    void fire();
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> ch_;
  };

  // Registers a waiter whose waits run on `ex`. Thread-safe.
  std::shared_ptr<Waiter> subscribe(boost::asio::any_io_executor ex);
  // Wakes every current subscription. Thread-safe; never blocks on waiters.
  void notify_all();

 private:
  std::mutex mu_;
  std::vector<std::weak_ptr<Waiter>> waiters_;
};

// A boolean that only goes from false to true, with a notification when it
// does: the cancel signal of an execution.
class CancelSignal {
 public:
  void set() {
    set_.store(true);
    changed_.notify_all();
  }
  bool is_set() const { return set_.load(); }
  // Completes once the signal is set (at once when it is already).
  boost::asio::awaitable<void> wait();

 private:
  std::atomic<bool> set_{false};
  Notify changed_;
};

}  // namespace zorbel
