#include "zorbel/base_names.h"
#include "zorbel/machine/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zorbel {

using mirvane::base::Status;

std::string errno_text() { return std::strerror(errno); }

Result<UniqueFd> open_regular_for_reading(const std::filesystem::path& path,
                                          const HubFileGuard* guard, struct stat* st_out) {
  // Non-blocking, so that a FIFO swapped in after the caller's check cannot
  // hold the open forever; the flag is cleared once the file is known to be
  // a regular one.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return Error(errno_text());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Error(errno_text());
  if (!S_ISREG(st.st_mode)) return mirvane::base::make_error("not a file: {}", display_path(path));
  if (guard) MIRVANE_TRY_STATUS(hub_check_open_fd(*guard, fd.get()));
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  if (st_out) *st_out = st;
  return fd;
}

Result<size_t> read_some(int fd, char* buf, size_t len) {
  for (;;) {
    ssize_t n = ::read(fd, buf, len);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Error(errno_text());
  }
}

Status seek_to(int fd, uint64_t offset) {
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return Error(errno_text());
  return {};
}

Result<std::optional<char>> byte_at(int fd, uint64_t offset) {
  for (;;) {
    char c = 0;
    ssize_t n = ::pread(fd, &c, 1, static_cast<off_t>(offset));
    if (n == 1) return std::optional<char>(c);
    if (n == 0) return std::optional<char>();
    if (errno != EINTR) return Error(errno_text());
  }
}

Result<std::string> read_at_most(int fd, uint64_t max) {
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0)
    out.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size) + 1, max)));
  char buf[65536];
  while (out.size() < max) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buf, max - out.size()));
    MIRVANE_TRY(n, read_some(fd, buf, want));
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(errno_text());
    }
    if (n == 0) return Error("write returned no progress");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace zorbel
