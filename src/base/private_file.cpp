#include "base/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mirvane::base {
namespace {

// Tightens the open file `fd` to its owner's bits; closes it.
Status tighten(int fd, const std::filesystem::path& path) {
  struct stat st {};
  Status out;
  if (::fstat(fd, &st) != 0) {
    out = make_error("cannot read the mode of {}: {}", path.string(), std::strerror(errno));
  } else if (!S_ISREG(st.st_mode)) {
    out = make_error("{} is not a file", path.string());
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 07700) != 0) {
    out = make_error("cannot set the mode of {}: {}", path.string(), std::strerror(errno));
  }
  ::close(fd);
  return out;
}

int open_retrying(const std::filesystem::path& path, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

}  // namespace

Status make_private_file(const std::filesystem::path& path) {
  // O_NONBLOCK: a fifo planted at the name does not hang the open.
  const int fd = open_retrying(path, O_RDONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return make_error("cannot create {}: {}", path.string(), std::strerror(errno));
  return tighten(fd, path);
}

Status keep_file_private(const std::filesystem::path& path) {
  const int fd = open_retrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return make_error("cannot open {}: {}", path.string(), std::strerror(errno));
  }
  return tighten(fd, path);
}

}  // namespace mirvane::base
