// The single-thread executor that a state cell and its local tasks live on:
// an io_context driven by exactly one thread (in the service, its main
// thread).
#pragma once

#include "core/model/rt/local_cell.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <optional>

namespace mirvane::core {

class LocalLoop {
 public:
  LocalLoop() : ctx_(1) {}
  LocalLoop(const LocalLoop&) = delete;
  LocalLoop& operator=(const LocalLoop&) = delete;

  boost::asio::any_io_executor executor() { return ctx_.get_executor(); }

  // A spawner that starts local tasks on this loop. The loop must outlive
  // every cell that uses it.
  LocalSpawner spawner() {
    return [ex = executor()](LocalJob job) mutable { job(ex); };
  }

  // Drives the loop on the calling thread until stop() is called.
  void run() {
    auto guard = boost::asio::make_work_guard(ctx_);
    ctx_.restart();
    ctx_.run();
  }
  // Drives the loop until it runs out of work.
  void run_until_idle() {
    ctx_.restart();
    ctx_.run();
  }
  // Drives the loop for at most `d`.
  void run_for(std::chrono::steady_clock::duration d) {
    ctx_.restart();
    ctx_.run_for(d);
  }
  void stop() { ctx_.stop(); }

  boost::asio::io_context& context() { return ctx_; }

 private:
  boost::asio::io_context ctx_;
};

}  // namespace mirvane::core
