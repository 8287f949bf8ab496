// When an entry's inode last changed (its contents, name links, owner or
// mode): the status-change time, which no program can set back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace mirvane::platform {

enum class FollowLinks : uint8_t { no, yes };

// The change time of `path` in nanoseconds since 1970; with FollowLinks::no
// a link's own. None when the entry cannot be read (missing among others).
// Blocking, one system call; callable from any thread.
std::optional<int64_t> entry_change_time_ns(const std::filesystem::path& path, FollowLinks follow);

// The system clock now, in the same units.
int64_t now_ns_since_epoch();

}  // namespace mirvane::platform
