// The pieces every session-file source of the usage scan shares: time
// stamps, counts, the line reader and the file walk.
#pragma once

#include "base/codec/value.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// The Unix seconds of a usage record's time stamp: an integer (seconds up to
// 10,000,000,000, milliseconds above) or an RFC 3339 text with a zone. None
// for a fraction, an integer above the signed range, a zone-less or
// malformed text, and any other type.
std::optional<int64_t> read_usage_timestamp(const base::codec::Value* value);

// A token count as the tools write it: a non-negative JSON integer, else 0.
uint64_t usage_count(const base::codec::Value* value);

// `value`'s member `key` when `value` is an object.
const base::codec::Value* usage_member(const base::codec::Value* value, std::string_view key);
// The member as text, when it is a JSON string.
const std::string* usage_text(const base::codec::Value* value, std::string_view key);

// Lines of one file read through an 8 KiB buffer. A line longer than
// `max_line` bytes is passed over and reading goes on after it; a read
// failure or a line that is not UTF-8 ends the file.
class JsonlLineReader {
 public:
  static constexpr size_t kDefaultMaxLine = size_t{64} << 20;
  explicit JsonlLineReader(std::FILE* file, size_t max_line = kDefaultMaxLine)
      : file_(file), max_line_(max_line) {}

  enum class Step { Line, End, Error };
  // The next line, without its "\n" or "\r\n", in `line`.
  Step next(std::string& line);

 private:
  bool fill();
  std::FILE* file_;
  size_t max_line_;
  char buf_[8192];
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false, failed_ = false;
};

// The rest of `file`, when it reads and holds at most `cap` bytes.
inline constexpr size_t kWholeFileCap = size_t{256} << 20;
std::optional<std::string> read_whole_capped(std::FILE* file, size_t cap = kWholeFileCap);

// The file name before its last dot (a leading dot starts no extension),
// bytes that are not UTF-8 replaced with U+FFFD.
std::string usage_file_stem(const std::filesystem::path& path);

// The file's last-write time in whole Unix seconds, 0 before 1970.
std::optional<int64_t> usage_file_mtime(const std::filesystem::path& path);

// Appends the files below `folder` with extension `ext` (exact, after the
// last dot) last written at or after `since`, depth first in listing order.
// Depth 1 lists `folder` itself only. Links are never followed; unreadable
// folders and entries are passed over.
void collect_session_files(const std::filesystem::path& folder, std::string_view ext, int64_t since,
                           std::vector<std::filesystem::path>& out, int depth);

}  // namespace mirvane::core
