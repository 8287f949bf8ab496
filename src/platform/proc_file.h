// The text of one file under /proc, read with plain reads. Blocking,
// cheap; callable from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace mirvane::platform {

// The whole text of `path` (a file under /proc/<pid>/, say); nullopt when it
// cannot be opened, or when its process ended and was collected while the
// file was read (the read then fails with ESRCH, which a C++ stream would
// throw as an exception). At most `limit` bytes are read.
std::optional<std::string> read_proc_file(const std::string& path, std::size_t limit = std::size_t{1} << 20);

}  // namespace mirvane::platform
