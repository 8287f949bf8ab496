/*
 * One stat call fills every field, and whatever makes it fail, not only a missing file, gives no
 * stamp.
 */
#include "platform/file_stamp.h"

#include <sys/stat.h>

namespace mirvane::platform {

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp out;
  out.size = static_cast<uint64_t>(st.st_size);
#if defined(__APPLE__)
  const struct timespec& m = st.st_mtimespec;
#else
  const struct timespec& m = st.st_mtim;
#endif
  // Widened before multiplying: 2 s and 500 ns give 2'000'000'500.
  out.modified_ns = static_cast<int64_t>(m.tv_sec) * 1'000'000'000 + m.tv_nsec;
  out.inode = static_cast<uint64_t>(st.st_ino);
  out.device = static_cast<uint64_t>(st.st_dev);
  return out;
}

}  // namespace mirvane::platform
