/*
 * Ties an exclusive flock to one open descriptor that a LockFile owns and closes on release,
 * reassignment or destruction; contention is reported as error text and recognized later by how
 * that text ends.
 */
#include "base/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mirvane::base {
namespace {
constexpr std::string_view kHeldMarker = "is locked by another process";
}

Result<LockFile> LockFile::try_acquire(const std::filesystem::path& path) {
  // Without O_CLOEXEC a program started by exec would inherit the descriptor and could keep the
  // lock after release() here.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return make_error("cannot open {}: {}", path.string(), std::strerror(errno));
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockFile(fd, path);
    if (errno == EINTR) continue;
    // Saved first, since close() may overwrite errno.
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return make_error("{} {}", path.string(), kHeldMarker);
    return make_error("cannot lock {}: {}", path.string(), std::strerror(err));
  }
}

Result<LockFile> LockFile::acquire(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return make_error("cannot open {}: {}", path.string(), std::strerror(errno));
  for (;;) {
    if (::flock(fd, LOCK_EX) == 0) return LockFile(fd, path);
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    return make_error("cannot lock {}: {}", path.string(), std::strerror(err));
  }
}

bool lock_held_elsewhere(const Error& error) {
  return error.message().ends_with(kHeldMarker);
}

LockFile::LockFile(LockFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  // With -1 the moved-from object owns nothing, so its destructor cannot close this descriptor.
  other.fd_ = -1;
}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

LockFile::~LockFile() { release(); }

void LockFile::release() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Makes a second call, such as the destructor's, do nothing instead of closing a reused
    // descriptor number.
    fd_ = -1;
  }
}

}  // namespace mirvane::base
