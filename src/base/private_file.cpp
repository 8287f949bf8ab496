#include "base/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace mirvane::base {
namespace {

// Every descriptor here is an O_PATH one: closing it never drops the record
// locks this process holds on the file through another descriptor (SQLite's
// locks on a database and its shared-memory file go with a plain close, and a
// connection of this process would then see "disk I/O" or protocol errors).

int open_path(const std::filesystem::path& path, int extra) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC | extra);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Tightens the file behind the O_PATH descriptor `fd` to its owner's bits;
// closes it.
Status tighten(int fd, const std::filesystem::path& path) {
  struct stat st {};
  Status out;
  if (::fstat(fd, &st) != 0) {
    out = make_error("cannot read the mode of {}: {}", path.string(), std::strerror(errno));
  } else if (!S_ISREG(st.st_mode)) {
    out = make_error("{} is not a file", path.string());
  } else if ((st.st_mode & 077) != 0) {
    // fchmod refuses an O_PATH descriptor; its /proc name reaches the same file.
    const std::string by_fd = "/proc/self/fd/" + std::to_string(fd);
    if (::chmod(by_fd.c_str(), st.st_mode & 07700) != 0) {
      out = make_error("cannot set the mode of {}: {}", path.string(), std::strerror(errno));
    }
  }
  ::close(fd);
  return out;
}

}  // namespace

Status make_private_file(const std::filesystem::path& path) {
  // A few rounds: another process may create or remove the file between the
  // two opens; a dangling link at the name fails both every time.
  for (int round = 0; round < 3; ++round) {
    const int fd = open_path(path, 0);
    if (fd >= 0) return tighten(fd, path);
    if (errno != ENOENT) return make_error("cannot open {}: {}", path.string(), std::strerror(errno));
    // O_EXCL: the file is new, so no lock of ours can be on it when it closes.
    // O_NONBLOCK: a fifo planted at the name does not hang the open.
    int made;
    do {
      made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    0600);
    } while (made < 0 && errno == EINTR);
    if (made >= 0) {
      const bool set = ::fchmod(made, 0600) == 0;  // whatever the umask left
      const int saved = errno;
      ::close(made);
      if (!set) return make_error("cannot set the mode of {}: {}", path.string(), std::strerror(saved));
      return {};
    }
    if (errno != EEXIST) return make_error("cannot create {}: {}", path.string(), std::strerror(errno));
  }
  return make_error("cannot create {}: a link there points nowhere", path.string());
}

Status keep_file_private(const std::filesystem::path& path) {
  const int fd = open_path(path, O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return make_error("cannot open {}: {}", path.string(), std::strerror(errno));
  }
  // With O_NOFOLLOW a link at the name is opened itself: "is not a file".
  return tighten(fd, path);
}

Status keep_database_side_files_private(const std::filesystem::path& database) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    auto side = database;
    side += suffix;
    if (auto kept = keep_file_private(side); !kept.ok()) return kept;
  }
  return {};
}

}  // namespace mirvane::base
