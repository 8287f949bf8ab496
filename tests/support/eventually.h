// Test support: waiting for a state instead of sleeping for a while. The
// deadline only bounds a failure: on a loaded machine (the whole suite in
// parallel under the sanitizers) processes and sockets can take many
// seconds to get where a quiet machine takes milliseconds.
#pragma once

#include "platform/proc_stat.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>

namespace mirvane::testing {

inline constexpr std::chrono::seconds kEventually{60};

// Checks `done` every 10 ms until it holds or `limit` has passed; returns
// its last answer.
template <typename F>
bool eventually(F&& done, std::chrono::steady_clock::duration limit = kEventually) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// True when no process with this pid runs: /proc has none, or only a zombie
// waiting for its parent to collect it.
inline bool process_gone(pid_t pid) {
  const auto stat = platform::read_proc_stat(pid);
  return !stat || stat->state == 'Z';
}

// Waits until the process no longer runs (see process_gone).
inline bool wait_process_gone(pid_t pid,
                              std::chrono::steady_clock::duration limit = kEventually) {
  return eventually([pid] { return process_gone(pid); }, limit);
}

}  // namespace mirvane::testing
