/*
 * Gives an entry's status-change time and the system clock as nanoseconds since 1970, so the two
 * can be compared.
 */
#include "platform/entry_change_time.h"

#include <sys/stat.h>
#include <time.h>

namespace mirvane::platform {

std::optional<int64_t> entry_change_time_ns(const std::filesystem::path& path, FollowLinks follow) {
  struct stat st {};
  const int rc = follow == FollowLinks::yes ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return std::nullopt;
#if defined(__APPLE__)
  const struct timespec& c = st.st_ctimespec;
#else
  const struct timespec& c = st.st_ctim;
#endif
  // Widened before multiplying so the product is computed in 64 bits: 2 s and 5 ns give
  // 2000000005.
  return static_cast<int64_t>(c.tv_sec) * 1'000'000'000 + c.tv_nsec;
}

int64_t now_ns_since_epoch() {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace mirvane::platform
