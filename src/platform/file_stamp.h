// What tells one version of a file from another without reading it: its
// size, last-write time to the nanosecond, and which file of which device
// the name leads to (a file replaced by a rename is another file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace mirvane::platform {

struct FileStamp {
  uint64_t size = 0;
  int64_t modified_ns = 0;  // since 1970
  uint64_t inode = 0;
  uint64_t device = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file `path` names (links followed); none when it cannot
// be read. Blocking, one system call; callable from any thread.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

}  // namespace mirvane::platform
