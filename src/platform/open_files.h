// What processes hold open, as the kernel names it in /proc. Blocking
// (reads /proc), cheap; callable from any thread.
#pragma once

#include "base/result.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <set>

namespace mirvane::platform {

// The path the kernel records for descriptor `fd` of this process: where
// the file it opened is now (absolute for a file or folder; "socket:[N]",
// "pipe:[N]" and the like for what has no name; " (deleted)" appended once
// the name was removed). An error when `fd` is not open.
base::Result<std::filesystem::path> descriptor_path(int fd);

// The sockets a process holds, each by its inode (the number in its
// "socket:[N]" name, the one /proc/net/tcp lists).
struct HeldSockets {
  enum class Listing {
    // `inodes` are every socket it holds now.
    read,
    // No such process (it ended meanwhile): it holds none.
    gone,
    // Its descriptors cannot be listed (another user's, or not dumpable):
    // nothing is known of them.
    hidden,
  };
  Listing listing = Listing::read;
  std::set<uint64_t> inodes;
};
HeldSockets sockets_held_by(pid_t pid);

}  // namespace mirvane::platform
