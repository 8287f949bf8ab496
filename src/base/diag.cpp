#include "base/diag.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace mirvane::base {
namespace {

void write_all(int fd, const std::string& s) {
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::string format_line(std::string_view program, std::string_view text) {
  std::string line;
  line.reserve(program.size() + text.size() + 3);
  line.append(program).append(": ").append(text).push_back('\n');
  return line;
}

}  // namespace

void diag(std::string_view text) { diag_as(kProgramName, text); }

void diag_as(std::string_view program, std::string_view text) {
  write_all(STDERR_FILENO, format_line(program, text));
}

void diag_error(const Error& error) { diag(error.full()); }

Result<LogFile> LogFile::open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return make_error("cannot open {}: {}", path.string(), std::strerror(errno));
  return LogFile(fd);
}

LogFile::LogFile(LogFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

LogFile& LogFile::operator=(LogFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

void LogFile::line(std::string_view text, std::string_view program) const {
  if (fd_ >= 0) write_all(fd_, format_line(program, text));
}

}  // namespace mirvane::base
