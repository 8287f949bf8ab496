// Reading and saving the editor's files on this computer. Blocking calls:
// run them on the blocking pool, never on the UI thread.
#pragma once

#include "base/result.h"
#include "desktop/editor/file_content.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// What tells a changed file from the one read: last-write time and size.
struct FileStamp {
  int64_t mtime_ns = 0;
  uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

// The file's stamp now (links followed); none when it cannot be read.
std::optional<FileStamp> local_file_stamp(const std::filesystem::path& path);

struct LocalRead {
  FileContent content;
  std::optional<FileStamp> stamp;  // of the file that was read
};

// The bytes of a file read as `read_local_file` reads it, or the message
// shown in their place; `failed` tells a failing call (its error text)
// from a refusal ("Not a file", the too-large text).
struct LocalBytes {
  std::optional<std::string> bytes;
  std::string message;
  bool failed = false;
  std::optional<FileStamp> stamp;
};
LocalBytes read_local_bytes(const std::filesystem::path& path);

// Reads `path` for the editor. The file is opened without blocking and its
// open handle checked: anything but a regular file gives "Not a file"; a
// file over 8 MiB, or one that grew past it while being read, gives the
// too-large text (at most 8 MiB and one byte are ever read); a failing call
// gives its error text. The bytes then pass file_text_from_bytes.
LocalRead read_local_file(const std::filesystem::path& path);

// Writes `bytes` as the whole content of `path` without ever leaving a
// part-written file: a link is followed (the link stays), the bytes go to
// a temporary file beside the real target, are flushed and renamed over
// it; the mode is kept and the owner and group where permitted. A file
// with several hard links, or one whose folder takes no new file, is
// written in place. A missing file is created.
base::Status save_local_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace mirvane::desktop
