/*
 * Supplies the runner that moves each job to the core runtime's blocking pool.
 */
#include "desktop/service/blocking_job.h"

#include "base/runtime.h"

namespace mirvane::desktop {

BlockingRunner blocking_pool_runner() {
  return [](std::function<void()> job) { base::agent_runtime().spawn_blocking(std::move(job)); };
}

}  // namespace mirvane::desktop
