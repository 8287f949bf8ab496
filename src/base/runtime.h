// The process-wide asynchronous runtime: two worker threads that run async
// tasks and timers, and a pool for blocking work that grows on demand. Every
// thread it starts is named "mirvane-agents". Created on first use, exactly
// once, and never shut down.
#pragma once

#include "base/unique_function.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>

namespace mirvane::base {

inline constexpr const char* kRuntimeThreadName = "mirvane-agents";
inline constexpr int kRuntimeWorkers = 2;

class Runtime {
 public:
  // The executor of the two worker threads.
  virtual boost::asio::any_io_executor executor() = 0;
  // Queues a job on the pool for blocking work; returns at once. The job
  // always runs to its end. A job that throws is contained on its thread.
  virtual void spawn_blocking(UniqueFunction<void()> job) = 0;
  // Threads the blocking pool has now (started and not yet retired).
  virtual std::size_t blocking_threads() const = 0;

 protected:
  ~Runtime() = default;
};

// The runtime, created by the first call in the process; concurrent first
// callers wait for that one creation. A runtime that cannot be created ends
// the process.
Runtime& agent_runtime();

// Names the calling thread (truncated to what the system allows).
void set_current_thread_name(const char* name);

}  // namespace mirvane::base
