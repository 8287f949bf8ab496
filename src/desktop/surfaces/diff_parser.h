// A parser for the unified diffs git prints (with its extended headers:
// modes, renames, copies, binary notices), and for plain unified diffs.
// The result keeps the files in text order with their hunks and lines, so
// a view can lay them out unified or side by side.
#pragma once

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

enum class DiffFileStatus { Added, Deleted, Modified, Renamed, Copied };

enum class DiffLineKind { Context, Added, Deleted };

struct DiffLine {
  DiffLineKind kind = DiffLineKind::Context;
  std::uint32_t old_line = 0;  // 0 for an added line
  std::uint32_t new_line = 0;  // 0 for a deleted line
  std::string text;            // without the leading marker and the line end
  // "\ No newline at end of file" followed this line.
  bool no_newline = false;
};

struct DiffHunk {
  std::uint32_t old_start = 0, old_count = 0, new_start = 0, new_count = 0;
  std::string header;  // the whole "@@ ... @@ section" line
  std::vector<DiffLine> lines;
};

struct DiffFile {
  // The file's name after the change (before it, for a deleted file).
  std::string path;
  // The name before the change, for renames and copies.
  std::optional<std::string> old_path;
  DiffFileStatus status = DiffFileStatus::Modified;
  std::size_t added = 0;
  std::size_t deleted = 0;
  // git printed only "Binary files ... differ" for it.
  bool binary = false;
  // That notice, shown in place of the hunks.
  std::string binary_notice;
  std::vector<DiffHunk> hunks;
};

// The files of `text`, or an error naming the line (1-based) that does
// not fit: a malformed hunk header, a hunk cut short, a "---" without
// "+++". Text before the first file is ignored.
base::Result<std::vector<DiffFile>> parse_unified_diff(std::string_view text);

// Undoes git's C-style quoting of a path ("\"a\\303\\251\"" -> "aé");
// an unquoted text comes back unchanged.
std::string unquote_git_path(std::string_view text);

}  // namespace mirvane::desktop
