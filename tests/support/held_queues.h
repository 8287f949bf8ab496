// Test support: blocking jobs and UI posts held in two queues until the
// test runs them, so a test decides when work and its results happen.
#pragma once

#include <deque>
#include <functional>

namespace mirvane::testing {

struct HeldQueues {
  std::deque<std::function<void()>> jobs, posts;

  // Jobs never run end here; dropping one may post its end, which is
  // dropped in turn, until both queues stay empty.
  ~HeldQueues() {
    while (!jobs.empty() || !posts.empty()) {
      auto dropped_jobs = std::move(jobs);
      dropped_jobs.clear();
      auto dropped_posts = std::move(posts);
      dropped_posts.clear();
    }
  }

  // What holds a job, and what holds a post.
  auto runner() {
    return [this](std::function<void()> f) { jobs.push_back(std::move(f)); };
  }
  auto post() {
    return [this](std::function<void()> f) { posts.push_back(std::move(f)); };
  }

  // Runs the jobs, then the posts, until neither queue holds any.
  void run_all() {
    while (!jobs.empty() || !posts.empty()) {
      while (!jobs.empty()) {
        auto job = std::move(jobs.front());
        jobs.pop_front();
        job();
      }
      while (!posts.empty()) {
        auto post = std::move(posts.front());
        posts.pop_front();
        post();
      }
    }
  }
};

}  // namespace mirvane::testing
