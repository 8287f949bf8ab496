// How much memory a process holds, as /proc shows it. Blocking (reads
// /proc), cheap; callable from any thread.
#pragma once

#include "base/result.h"

#include <sys/types.h>

#include <cstdint>

namespace mirvane::platform {

// The resident set of process `pid` in bytes (VmRSS): what it holds in
// memory now. Fails when the process is gone or its status cannot be read.
base::Result<std::uint64_t> resident_bytes(pid_t pid);

}  // namespace mirvane::platform
