// A handle of a task started on the agent runtime: whether it still runs, a
// stop request (cancellation delivered on the task's own strand) and a wait
// for its end. Thread-safe; the task keeps its own share of the control.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <functional>
#include <memory>

namespace zorbel {

class TaskHandle {
 public:
  TaskHandle() = default;

  // Starts `task` on a strand of `ex`.
  static TaskHandle spawn(boost::asio::any_io_executor ex,
                          std::function<boost::asio::awaitable<void>()> task);

  bool valid() const { return ctl_ != nullptr; }
  // True until the task has finished.
  bool running() const;
  // Asks the task to stop: its current wait ends with operation_aborted.
  void stop() const;
  // Completes when the task has finished.
  boost::asio::awaitable<void> join() const;
  // Blocks the calling thread (never a runtime thread) until the task has
  // finished.
  void join_blocking() const;

 private:
  struct Control;
  std::shared_ptr<Control> ctl_;
};

}  // namespace zorbel
