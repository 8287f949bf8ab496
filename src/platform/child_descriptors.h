// What a child keeps of this process's descriptors: for the spawns of this
// layer, between fork and exec.
#pragma once

#include <cstddef>

namespace mirvane::platform {

// Closes every descriptor numbered 3 or more that is not one of the `count`
// numbers in `keep` (in any order), whatever its close-on-exec flag: a
// listening socket, file or pipe opened without the flag does not reach the
// program. Where the kernel lacks close_range (before Linux 5.9) the open
// descriptors are found in /proc/self/fd, or, without /proc, every number
// up to the descriptor limit is closed. Only async-signal-safe calls and no
// allocation: for a child forked from a process with threads.
void close_descriptors_except(const int* keep, std::size_t count);

}  // namespace mirvane::platform
