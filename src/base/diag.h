// Single-line diagnostics: "<program>: <text>" on standard error or appended
// to a log file. Each line is written with one write call so lines of
// concurrent writers never interleave.
#pragma once

#include "base/error.h"
#include "base/result.h"

#include <filesystem>
#include <string_view>

namespace mirvane::base {

inline constexpr std::string_view kProgramName = "mirvane";

// Writes "mirvane: <text>\n" to standard error.
void diag(std::string_view text);
// Writes "<program>: <text>\n" to standard error.
void diag_as(std::string_view program, std::string_view text);
// Writes "mirvane: " and the error with all its causes.
void diag_error(const Error& error);

// A log file that receives diagnostics lines. Opened for appending, created
// 0600 since logs may carry paths and names the user considers private.
class LogFile {
 public:
  static Result<LogFile> open(const std::filesystem::path& path);
  LogFile(LogFile&& other) noexcept;
  LogFile& operator=(LogFile&& other) noexcept;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // Appends "<program>: <text>\n".
  void line(std::string_view text, std::string_view program = kProgramName) const;

 private:
  explicit LogFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace mirvane::base
