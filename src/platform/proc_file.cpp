/*
 * Reads a file in chunks of up to 4096 bytes until its end, an error or the limit, retrying
 * interrupted reads and dropping partial text on failure.
 */
#include "platform/proc_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace mirvane::platform {

std::optional<std::string> read_proc_file(const std::string& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  bool failed = false;
  while (text.size() < limit) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (failed) return std::nullopt;
  // The last chunk can overshoot: with limit 5000, two full reads give 8192 bytes.
  if (text.size() > limit) text.resize(limit);
  return text;
}

}  // namespace mirvane::platform
