// Small file operations shared by the file tools: an owned descriptor,
// opening a regular file for reading without ever blocking on a FIFO or
// device, and bounded reads. Errors are the system's own texts, without
// context.
#pragma once

#include "base/result.h"
#include "platform/unique_fd.h"
#include "zorbel/agents/tool_path.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zorbel {

// strerror(errno).
std::string errno_text();

using mirvane::platform::UniqueFd;

// Opens `path` (links followed) for reading. What was opened must be a
// regular file, else "not a file: {path}"; with a guard it must not be a
// private place either (hub_check_open_fd).
mirvane::base::Result<UniqueFd> open_regular_for_reading(const std::filesystem::path& path,
                                                         const HubFileGuard* guard,
                                                         struct stat* st_out = nullptr);

// One read(2), retried on EINTR; 0 at the end of the file.
mirvane::base::Result<size_t> read_some(int fd, char* buf, size_t len);

// Moves the descriptor's position to byte `offset` from the start.
mirvane::base::Status seek_to(int fd, uint64_t offset);

// One pread(2) of the byte at `offset`, retried on EINTR; none past the end.
mirvane::base::Result<std::optional<char>> byte_at(int fd, uint64_t offset);

// Reads until the end of the file or until `max` bytes have arrived.
mirvane::base::Result<std::string> read_at_most(int fd, uint64_t max);

// Writes every byte, retrying short and interrupted writes.
mirvane::base::Status write_all(int fd, std::string_view bytes);

}  // namespace zorbel
