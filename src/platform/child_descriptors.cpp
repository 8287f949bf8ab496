/*
 * Closes a forked child's inherited descriptors by up to three methods, going on to the next only
 * when one is unavailable: close_range over the gaps between kept numbers, the listing in
 * /proc/self/fd, then counting up to the descriptor limit. Descriptors 0 to 2 are left alone
 * throughout.
 */
#include "platform/child_descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace mirvane::platform {
namespace {

bool kept(int fd, const int* keep, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (keep[i] == fd) return true;
  return false;
}

// The open descriptors as /proc lists them, closed one by one; false
// without /proc.
bool close_listed(const int* keep, std::size_t count) {
  const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  alignas(8) char buf[4096];
  for (;;) {
    // Called directly because opendir would allocate, which is not allowed between fork and exec
    // in a threaded process.
    const long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      struct Entry {
        unsigned long long ino;
        long long off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
      };
      const auto* e = reinterpret_cast<const Entry*>(buf + at);
      at += e->reclen;
      int fd = 0;
      bool number = e->name[0] != '\0';
      for (const char* c = e->name; *c && number; ++c) {
        // The bound on `fd` keeps the multiplication below from overflowing; "." and ".." fail the
        // digit test.
        number = *c >= '0' && *c <= '9' && fd < INT_MAX / 10;
        fd = fd * 10 + (*c - '0');
      }
      // Closing `dir` here would cut the listing short.
      if (number && fd > 2 && fd != dir && !kept(fd, keep, count)) ::close(fd);
    }
  }
  ::close(dir);
  return true;
}

}  // namespace

void close_descriptors_except(const int* keep, std::size_t count) {
  // The gaps between the kept numbers, lowest first, each with one call.
  bool whole = true;
  // With keep {7, 4} the passes close 3, then 5 to 6, then 8 and up.
  for (int last = 2;;) {
    int next = INT_MAX;
    for (std::size_t i = 0; i < count; ++i)
      if (keep[i] > last && keep[i] < next) next = keep[i];
    const unsigned to = next == INT_MAX ? ~0u : static_cast<unsigned>(next - 1);
    // Adjacent kept numbers leave an empty gap, which close_range would reject as an error.
    if (next > last + 1 && ::syscall(SYS_close_range, static_cast<unsigned>(last + 1), to, 0u) != 0) {
      whole = false;
      break;
    }
    if (next == INT_MAX) break;
    last = next;
  }
  if (whole || close_listed(keep, count)) return;
  rlimit limit{};
  const long end = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_max != RLIM_INFINITY
                       ? static_cast<long>(limit.rlim_max < (1u << 20) ? limit.rlim_max : (1u << 20))
                       : (1L << 20);
  for (long fd = 3; fd < end; ++fd)
    if (!kept(static_cast<int>(fd), keep, count)) ::close(static_cast<int>(fd));
}

}  // namespace mirvane::platform
