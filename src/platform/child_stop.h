// Stopping a child process and knowing that it is stopped.
#pragma once

#include "base/result.h"

#include <sys/types.h>

namespace mirvane::platform {

// Stops child `pid` with SIGSTOP and returns once every one of its threads
// has stopped: the signal takes each thread only as it next runs, and until
// the last one has, the others go on (on a busy machine for many
// milliseconds). Blocking; callable from any thread. An error when `pid` is
// not a child of this process or it ended instead; an ended child is left to
// be reaped, and the stop is left to be reported to other waiters.
base::Status stop_child(pid_t pid);

}  // namespace mirvane::platform
