// Test support: this process's window listener (window.json), for tests that
// each listen anew. A process starts its listener once; a later test
// listens again, into the same queue, under its own app home.
#pragma once

#include "core/links/control_socket/window_listener.h"

#include <chrono>
#include <memory>

namespace mirvane::testing {

// The listener's queue, listening and published in the current app home,
// with nothing left in it from an earlier test. Stop it with
// core::window_listener_stop().
inline std::shared_ptr<core::WindowRequests> window_requests_listening() {
  static std::shared_ptr<core::WindowRequests> queue;
  if (!queue) {
    queue = core::window_listener_start();
    return queue;
  }
  while (queue->pop(std::chrono::milliseconds(0))) {
  }
  core::window_listener_resume();
  return queue;
}

}  // namespace mirvane::testing
