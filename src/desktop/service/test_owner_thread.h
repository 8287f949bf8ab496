// Test support: the "owner thread" of results is the test's own thread;
// posted functions wait in a queue until the test drains it.
#pragma once

#include "desktop/service/blocking_job.h"
#include "eventually.h"

#include <deque>
#include <functional>
#include <mutex>

namespace mirvane::desktop::testing {

class OwnerQueue {
 public:
  Post post() {
    return [this](std::function<void()> f) {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(f));
    };
  }
  // Runs what has been posted so far; false when nothing was.
  bool drain() {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard lock(mu_);
      now.swap(queue_);
    }
    for (auto& f : now) f();
    return !now.empty();
  }
  // Drains until `done` holds (a generous limit: only a failure waits it out).
  template <class F>
  bool until(F done) {
    return mirvane::testing::eventually([&] {
      drain();
      return done();
    });
  }

 private:
  std::mutex mu_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace mirvane::desktop::testing
