// A stop token that stops by itself once a time has passed, for store calls
// that must finish even when the caller's own context has ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace jovix::runner {

class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds d)
      : timer_([s = source_, d](std::stop_token own) mutable {
          std::mutex m;
          std::condition_variable_any cv;
          std::unique_lock lock(m);
          cv.wait_for(lock, own, d, [] { return false; });
          s.request_stop();
        }) {}
  std::stop_token token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
  std::jthread timer_;
};

}  // namespace jovix::runner
