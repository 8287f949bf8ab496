// Which of the runtime's threads the caller is on (base/runtime.h).
#pragma once

namespace mirvane::base {

// True on one of the runtime's two worker threads (not its blocking pool):
// the threads a blocking wait for asynchronous work must never run on.
bool in_runtime_worker_thread();

}  // namespace mirvane::base
