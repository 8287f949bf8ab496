/*
 * One heap-allocated atomic flag backs both calls; it is never freed, so threads still running at
 * exit can read it.
 */
#include "core/hub/actor/restart_hold.h"

#include <atomic>

namespace mirvane::core {

namespace {

std::atomic<bool>& restart_accepted() {
  static auto* f = new std::atomic<bool>(false);
  return *f;
}

}  // namespace

void deferred_restart_accept() { restart_accepted().store(true); }

bool deferred_restart_accepted() { return restart_accepted().load(); }

}  // namespace mirvane::core
