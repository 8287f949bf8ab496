// Where lines start in the files fs.read went through lately, so that a
// window asked for by line number starts reading at the nearest line start
// known before it, not at the file's first byte. A file is known by the
// stat of its open descriptor (device, inode, size, modification and change
// times): a file that changed in any of them has no marks. Shared by every
// thread of the process; a few files are kept, the one used longest ago
// goes first.
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace zorbel {

struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;

  bool operator==(const FileStamp&) const = default;
};
FileStamp file_stamp(const struct stat& st);

// Line `line` (1-based) begins at byte `byte`.
struct LineStart {
  uint64_t line = 1;
  uint64_t byte = 0;
};

// The known start of the last line at or before `line`; line 1 at byte 0
// when none is known.
LineStart file_line_start_before(const FileStamp& file, uint64_t line);

// Keeps `start` for `file`.
void file_line_start_note(const FileStamp& file, LineStart start);

// Forgets what is known of `file` (its marks proved wrong).
void file_line_starts_forget(const FileStamp& file);

}  // namespace zorbel
