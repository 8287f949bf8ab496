#include "base/files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace mirvane::base {
namespace fs = std::filesystem;
namespace {

std::string os_error() { return std::strerror(errno); }

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(os_error());
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

void fsync_parent(const fs::path& path) {
  fs::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  int dfd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// Creates a temporary file of this call's own beside `name` in the folder
// `dirfd`. O_EXCL and O_NOFOLLOW: a name planted in a shared folder (a file
// or a link to somewhere else) never receives the bytes; a taken name is
// retried with another random part. `shown` names the target in errors.
Result<int> create_temp(int dirfd, const fs::path& name, const fs::path& shown, fs::path& tmp) {
  for (int attempt = 0;; ++attempt) {
    tmp = atomic_temp_path(name);
    int fd = ::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno == EINTR || (errno == EEXIST && attempt < 16)) continue;
    return make_error("cannot create {}: {}", (shown.parent_path() / tmp).string(), os_error());
  }
}

// The contents in a fresh temporary file beside `name` in `dirfd` with
// `mode`, flushed; its name. Nothing is left behind on failure.
Result<fs::path> write_temp(int dirfd, const fs::path& name, const fs::path& shown,
                            std::string_view contents, mode_t mode) {
  fs::path tmp;
  auto created = create_temp(dirfd, name, shown, tmp);
  if (!created) return std::move(created).error();
  const int fd = *created;
  const std::string tmp_shown = (shown.parent_path() / tmp).string();
  auto fail = [&](std::string what) -> Error {
    std::string err = os_error();
    ::close(fd);
    ::unlinkat(dirfd, tmp.c_str(), 0);
    return make_error("cannot {} {}: {}", what, tmp_shown, err);
  };
  if (auto s = write_all(fd, contents); !s) {
    std::string err = s.error().message();
    ::close(fd);
    ::unlinkat(dirfd, tmp.c_str(), 0);
    return make_error("cannot write {}: {}", tmp_shown, err);
  }
  // The mode is set on the temporary file so the target never exists with
  // looser permissions than intended, not even for a moment.
  if (::fchmod(fd, mode) != 0) return fail("set the mode of");
  if (::fsync(fd) != 0) return fail("flush");
  if (::close(fd) != 0) {
    std::string err = os_error();
    ::unlinkat(dirfd, tmp.c_str(), 0);
    return make_error("cannot close {}: {}", tmp_shown, err);
  }
  return tmp;
}

Status move_into_place_at(int dirfd, const fs::path& tmp, const fs::path& name, const fs::path& shown) {
  // rename() is atomic: of several writers, the one that renames last wins,
  // and each rename puts one writer's whole file in place.
  if (::renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) != 0) {
    std::string err = os_error();
    ::unlinkat(dirfd, tmp.c_str(), 0);
    return make_error("cannot replace {}: {}", shown.string(), err);
  }
  ::fsync(dirfd);
  return {};
}

Status replace_at(int dirfd, const fs::path& name, const fs::path& shown, std::string_view contents,
                  mode_t mode, bool force_mode) {
  if (!force_mode) {
    struct stat st {};
    if (::fstatat(dirfd, name.c_str(), &st, 0) == 0) mode = st.st_mode & 07777;
  }
  auto tmp = write_temp(dirfd, name, shown, contents, mode);
  if (!tmp) return std::move(tmp).error();
  return move_into_place_at(dirfd, *tmp, name, shown);
}

// The folder of `path`, opened for the calls relative to it.
Result<int> open_parent(const fs::path& path) {
  fs::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  int dfd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return make_error("cannot create {}: {}", atomic_temp_path(path).string(), os_error());
  return dfd;
}

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

Status replace(const fs::path& path, std::string_view contents, mode_t mode, bool force_mode) {
  MIRVANE_TRY(dfd, open_parent(path));
  FdCloser closer{dfd};
  return replace_at(dfd, path.filename(), path, contents, mode, force_mode);
}

}  // namespace

fs::path atomic_temp_path(const fs::path& path) {
  // 64 bits from the kernel's random source (the exclusive create in
  // create_temp retries on the rare name already taken).
  uint64_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    std::random_device device;
    random = (uint64_t{device()} << 32) ^ device();
  }
  fs::path tmp = path;
  tmp += fmt::format(".tmp.{}.{:016x}", ::getpid(), random);
  return tmp;
}

Status write_file_atomic(const fs::path& path, std::string_view contents, mode_t new_mode) {
  return replace(path, contents, new_mode, false);
}

Status write_file_atomic_at(int dirfd, const fs::path& name, std::string_view contents, mode_t new_mode,
                            const fs::path& shown) {
  if (name.empty() || name.has_parent_path()) return make_error("cannot replace {}: {}", shown.string(), std::strerror(EINVAL));
  return replace_at(dirfd, name, shown, contents, new_mode, false);
}

Status write_secret_file_atomic(const fs::path& path, std::string_view contents) {
  return replace(path, contents, 0600, true);
}

Result<fs::path> write_secret_temp_file(const fs::path& path, std::string_view contents) {
  MIRVANE_TRY(dfd, open_parent(path));
  FdCloser closer{dfd};
  MIRVANE_TRY(tmp, write_temp(dfd, path.filename(), path, contents, 0600));
  return path.parent_path() / tmp;
}

Status move_into_place(const fs::path& tmp, const fs::path& path) {
  // rename() is atomic: of several writers, the one that renames last wins,
  // and each rename puts one writer's whole file in place.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    std::string err = os_error();
    ::unlink(tmp.c_str());
    return make_error("cannot replace {}: {}", path.string(), err);
  }
  fsync_parent(path);
  return {};
}

Status create_private_dir(const fs::path& dir) {
  if (dir.empty()) return {};
  // Walk down from the first missing ancestor so every folder created here
  // is private, not only the last one.
  std::vector<fs::path> missing;
  for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return make_error("{} is not a folder", p.string());
      break;
    }
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
      return make_error("cannot create {}: {}", it->string(), os_error());
  }
  return {};
}

Status ensure_private_dir(const fs::path& dir) {
  MIRVANE_TRY_STATUS(create_private_dir(dir));
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return make_error("cannot read {}: {}", dir.string(), os_error());
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
    return make_error("cannot make {} private: {}", dir.string(), os_error());
  return {};
}

Result<fs::path> keep_file_aside(const fs::path& path) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  fs::path aside = path;
  aside += fmt::format(".bad-{}", secs < 0 ? 0 : secs);
  if (::rename(path.c_str(), aside.c_str()) != 0)
    return make_error("cannot move {} aside: {}", path.string(), os_error());
  return aside;
}

Result<std::string> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_error("cannot open {}: {}", path.string(), os_error());
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string err = os_error();
      ::close(fd);
      return make_error("cannot read {}: {}", path.string(), err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace mirvane::base
