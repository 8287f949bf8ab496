// A child held between fork and exec until its parent has done what must
// come before the child's program runs: for the spawns of this layer.
#pragma once

#include "base/result.h"

#include <functional>
#include <sys/types.h>

namespace mirvane::platform {

// A connected pair of close-on-exec sockets (writes to a gone reader fail
// without a signal): the child waits on `wait_fd`, the parent lets it go
// through `release_fd`. Both -1 for a spawn that holds nothing.
struct SpawnHold {
  int wait_fd = -1;
  int release_fd = -1;
};

// A hold when `wanted`, else an empty one.
base::Result<SpawnHold> spawn_hold_open(bool wanted);

// Closes both ends (the fork failed).
void spawn_hold_close(SpawnHold& hold);

// In the child right after fork: drops the parent's end, so that the
// parent's death or close reads as the end of the hold.
void spawn_hold_child_begin(const SpawnHold& hold);

// In the child just before exec: returns once the parent has let it go;
// ends the child (exit 127) when the parent died or closed its end without
// letting go, so an unreleased child never runs its program. Nothing for an
// empty hold. Async-signal-safe only.
void spawn_hold_child_wait(int wait_fd);

// In the parent after fork: runs `on_spawned(pid)`, then lets the child go,
// and closes both ends. An error (the child ends unreleased) when
// `on_spawned` throws.
base::Status spawn_hold_release(SpawnHold& hold, const std::function<void(pid_t)>& on_spawned, pid_t pid);

}  // namespace mirvane::platform
