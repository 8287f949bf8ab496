/*
 * Both calls open the path anew, sync that descriptor and close it; this covers writes made
 * through other handles because a sync works on the file, not on one descriptor.
 */
#include "platform/file_sync.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mirvane::platform {

namespace {

base::Status sync_opened(const std::filesystem::path& path, int flags, bool data_only) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return base::make_error("cannot open {} to sync it: {}", path.string(), std::strerror(errno));
  int rc;
  do {
    rc = data_only ? ::fdatasync(fd) : ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  // Saved before close, which may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (rc != 0) return base::make_error("cannot sync {} to the disk: {}", path.string(), std::strerror(err));
  return {};
}

}  // namespace

base::Status sync_file_data(const std::filesystem::path& path) { return sync_opened(path, O_RDONLY, true); }

base::Status sync_parent_folder(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  // A bare name such as "log" has an empty parent, which open would refuse.
  if (parent.empty()) parent = ".";
  return sync_opened(parent, O_RDONLY | O_DIRECTORY, false);
}

}  // namespace mirvane::platform
