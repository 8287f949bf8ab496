// A time limit around a wait on a link or a connection: when it passes
// first, `on_expiry` runs (it closes what the wait waits on, which ends the
// wait) and expired() turns true. Dropping the deadline disarms it.
//
// Made and dropped on the executor of the waiting task.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace mirvane::core::peer {

class LinkDeadline {
 public:
  LinkDeadline(const boost::asio::any_io_executor& ex, std::chrono::steady_clock::duration limit,
               std::function<void()> on_expiry);
  ~LinkDeadline();
  LinkDeadline(const LinkDeadline&) = delete;
  LinkDeadline& operator=(const LinkDeadline&) = delete;

  bool expired() const { return state_->fired.load(); }

 private:
  struct State {
    explicit State(const boost::asio::any_io_executor& ex) : timer(ex) {}
    boost::asio::steady_timer timer;
    std::atomic<bool> fired{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace mirvane::core::peer
