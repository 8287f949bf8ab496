// Test support: background work held until the test runs it, job and UI
// step apart, so a test can reorder completions or run them after their
// model is gone.
#pragma once

#include "desktop/surfaces/background.h"

#include <cstddef>
#include <deque>

namespace mirvane::desktop::testing {

struct BackgroundQueue {
  std::deque<std::function<UiStep()>> jobs;
  SurfaceBackground background() {
    return [this](std::function<UiStep()> job) { jobs.push_back(std::move(job)); };
  }
  UiStep run_job(std::size_t i = 0) {
    auto job = std::move(jobs[i]);
    jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(i));
    return job();
  }
  void run_all() {
    while (!jobs.empty()) run_job()();
  }
};

}  // namespace mirvane::desktop::testing
