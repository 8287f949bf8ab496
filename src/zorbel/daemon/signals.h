// The two signals of a running daemon.
//
// OneShotNotify: the shutdown notification. Firing wakes the one waiter; a
// firing that finds nobody waiting is kept and ends the next wait at once;
// firing again while a notice is pending changes nothing. Thread-safe.
//
// ChangeSignal: the configuration-changed signal, a version counter that
// many tasks watch. notify() adds one and wakes every waiter; stop() sets
// the stop value (all bits set), which adding never reaches and which never
// changes afterwards. Thread-safe.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zorbel {

class OneShotNotify {
 public:
  explicit OneShotNotify(boost::asio::any_io_executor ex);
  void fire();
  // Completes when a notice is (or becomes) pending, and consumes it.
  boost::asio::awaitable<void> wait();
  // Whether it has been fired at least once.
  bool fired() const;

 private:
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> ch_;
  mutable std::mutex mu_;
  bool fired_ = false;
};

class ChangeSignal {
 public:
  explicit ChangeSignal(boost::asio::any_io_executor ex) : ex_(std::move(ex)) {}
  static constexpr uint64_t kStopped = ~uint64_t(0);
  void notify();
  void stop();
  uint64_t version() const;
  // Completes once the version differs from `seen`; gives the new version.
  boost::asio::awaitable<uint64_t> wait_changed(uint64_t seen);

 private:
  using Waiter = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  boost::asio::any_io_executor ex_;
  mutable std::mutex mu_;
  uint64_t version_ = 0;
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace zorbel
