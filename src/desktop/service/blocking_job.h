// Running one blocking call off the calling thread and handing its result
// back: the job runs on the core runtime's blocking pool, and `done`
// receives the result through `post` (for the UI, a post to its thread).
// A job that ends without a result (it threw, or the pool dropped it
// unrun while stopping) delivers "Mirvane is stopping" instead, so no
// caller waits for ever.
#pragma once

#include "base/result.h"

#include <functional>
#include <memory>
#include <utility>

namespace mirvane::desktop {

// Runs `f` on the thread that owns the results.
using Post = std::function<void(std::function<void()>)>;

// Runs `job` where blocking work runs; tests give their own.
using BlockingRunner = std::function<void(std::function<void()>)>;

// The core runtime's blocking pool.
BlockingRunner blocking_pool_runner();

// The text of a job that ended without a result.
inline constexpr const char* kStopping = "Mirvane is stopping";

template <class T>
void run_blocking(const BlockingRunner& runner, const Post& post, std::function<base::Result<T>()> job,
                  std::function<void(base::Result<T>)> done) {
  // Delivers once: the result, or kStopping when the job is destroyed
  // without having produced one.
  struct Delivery {
    Post post;
    std::function<void(base::Result<T>)> done;
    bool sent = false;
    void send(base::Result<T> r) {
      sent = true;
      post([done = std::move(done), r = std::make_shared<base::Result<T>>(std::move(r))]() mutable {
        done(std::move(*r));
      });
    }
    Delivery() = default;
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
    ~Delivery() {
      if (!sent && done) send(base::Error(kStopping));
    }
  };
  auto delivery = std::make_shared<Delivery>();
  delivery->post = post;
  delivery->done = std::move(done);
  runner([job = std::move(job), delivery = std::move(delivery)]() mutable {
    auto d = std::move(delivery);
    d->send(job());
  });
}

}  // namespace mirvane::desktop
