#include "platform/beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace mirvane::platform {

namespace fs = std::filesystem;

namespace {

base::Error os_error(int err) { return base::Error(std::strerror(err)); }

// The components of `rel`, or EINVAL for a root, "." or "..".
base::Result<std::vector<std::string>> plain_parts(const fs::path& rel) {
  if (rel.has_root_path()) return os_error(EINVAL);
  std::vector<std::string> parts;
  for (const auto& part : rel) {
    const std::string& s = part.native();
    // A trailing separator gives an empty last component.
    if (s.empty()) continue;
    if (s == "." || s == "..") return os_error(EINVAL);
    parts.push_back(s);
  }
  return parts;
}

// Set once the kernel says it has no openat2 (or a filter forbids it).
std::atomic<bool> no_openat2{false};

// openat2 beneath `dirfd`; -1 with errno ENOSYS when it is not there.
int openat2_beneath(int dirfd, const std::string& rel, int flags, mode_t mode) {
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    long fd = ::syscall(SYS_openat2, dirfd, rel.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // EAGAIN: a rename elsewhere raced the lookup; it is safe to ask again.
    if (errno != EINTR && errno != EAGAIN) return -1;
  }
}

}  // namespace

namespace {

std::string joined_parts(const std::vector<std::string>& parts, size_t n) {
  std::string out;
  for (size_t k = 0; k < n; ++k) {
    if (!out.empty()) out += '/';
    out += parts[k];
  }
  return out;
}

// The walk: a descriptor, or -1 with errno set.
int walk_open(int dirfd, const std::vector<std::string>& parts, int flags, mode_t mode) {
  if (parts.empty()) return ::openat(dirfd, ".", (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_CLOEXEC);
  UniqueFd held;
  int at = dirfd;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    UniqueFd next(::openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return -1;
    held = std::move(next);
    at = held.get();
  }
  return ::openat(at, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

// openat2 where the kernel has it, else the walk: -1 with errno set.
int beneath_open(int dirfd, const std::vector<std::string>& parts, size_t n, int flags, mode_t mode) {
  const std::vector<std::string> head(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(n));
  if (head.empty() || no_openat2.load(std::memory_order_relaxed)) return walk_open(dirfd, head, flags, mode);
  int fd = openat2_beneath(dirfd, joined_parts(head, n), flags, mode);
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
  // No openat2 here (an old kernel, or a filter that forbids it).
  if (errno == ENOSYS) no_openat2.store(true, std::memory_order_relaxed);
  return walk_open(dirfd, head, flags, mode);
}

}  // namespace

base::Result<UniqueFd> open_beneath_by_walk(int dirfd, const fs::path& rel, int flags, mode_t mode) {
  MIRVANE_TRY(parts, plain_parts(rel));
  UniqueFd out(walk_open(dirfd, parts, flags, mode));
  if (out.get() < 0) return os_error(errno);
  return out;
}

base::Result<UniqueFd> open_beneath(int dirfd, const fs::path& rel, int flags, mode_t mode) {
  MIRVANE_TRY(parts, plain_parts(rel));
  UniqueFd out(beneath_open(dirfd, parts, parts.size(), flags, mode));
  if (out.get() < 0) return os_error(errno);
  return out;
}

base::Result<UniqueFd> open_folder_beneath(int dirfd, const fs::path& rel,
                                           const CreateCheck& before_create) {
  MIRVANE_TRY(parts, plain_parts(rel));
  // The longest part that exists, in one lookup.
  size_t i = parts.size();
  UniqueFd held;
  for (;; --i) {
    held.reset(beneath_open(dirfd, parts, i, O_RDONLY | O_DIRECTORY, 0));
    if (held.get() >= 0) break;
    if (errno != ENOENT || i == 0) return os_error(errno);
  }
  for (; i < parts.size(); ++i) {
    if (before_create) MIRVANE_TRY_STATUS(before_create(held.get(), parts[i]));
    if (::mkdirat(held.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) return os_error(errno);
    UniqueFd next(::openat(held.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return os_error(errno);
    held = std::move(next);
  }
  return held;
}

namespace {

base::Status remove_tree(int parent, const std::string& name, int depth) {
  if (depth > 4096) return os_error(ELOOP);
  UniqueFd dir(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) {
    // A link or file where a folder was: removed as an entry.
    if (errno == ENOTDIR || errno == ELOOP) {
      if (::unlinkat(parent, name.c_str(), 0) != 0) return os_error(errno);
      return base::ok_status();
    }
    return os_error(errno);
  }
  // The names first, then each removed: removing while reading may skip.
  std::vector<std::pair<std::string, bool>> entries;
  {
    int listed = ::dup(dir.get());
    if (listed < 0) return os_error(errno);
    DIR* d = ::fdopendir(listed);
    if (!d) {
      int err = errno;
      ::close(listed);
      return os_error(err);
    }
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      bool folder = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st {};
        folder = ::fstatat(dir.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      entries.emplace_back(n, folder);
    }
    ::closedir(d);
  }
  for (const auto& [n, folder] : entries) {
    if (folder) {
      MIRVANE_TRY_STATUS(remove_tree(dir.get(), n, depth + 1));
    } else if (::unlinkat(dir.get(), n.c_str(), 0) != 0 && errno != ENOENT) {
      return os_error(errno);
    }
  }
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return os_error(errno);
  return base::ok_status();
}

}  // namespace

base::Status remove_beneath(int dirfd, const std::string& name, bool recursive) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return os_error(EINVAL);
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return os_error(errno);
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(dirfd, name.c_str(), 0) != 0) return os_error(errno);
    return base::ok_status();
  }
  if (recursive) return remove_tree(dirfd, name, 0);
  if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0) return os_error(errno);
  return base::ok_status();
}

}  // namespace mirvane::platform
