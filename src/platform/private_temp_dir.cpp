/*
 * Makes or picks folders that only this user can enter. A random name relies on mkdtemp, a fixed
 * name is created and then inspected, and the runtime folder is taken from the environment only if
 * its type, owner and mode pass.
 */
#include "platform/private_temp_dir.h"

#include "platform/env/env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace mirvane::platform {

base::Result<std::filesystem::path> make_private_temp_dir(const std::filesystem::path& parent,
                                                          std::string_view prefix) {
  // mkdtemp replaces the six X in place, so this needs a writable string, which afterwards holds
  // the real path.
  std::string templ = (parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp makes the folder 0700 and fails rather than take an existing one.
  if (::mkdtemp(templ.data()) == nullptr)
    return base::make_error("cannot create a folder in {}: {}", parent.string(), std::strerror(errno));
  return std::filesystem::path(templ);
}

base::Status make_private_dir_named(const std::filesystem::path& path) {
  // EEXIST is let through because a new and an existing entry go through the same checks below.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return base::make_error("cannot create {}: {}", path.string(), std::strerror(errno));
  struct stat st {};
  // lstat looks at the entry itself, so a link to a private folder fails the S_ISDIR test.
  if (::lstat(path.c_str(), &st) != 0)
    return base::make_error("cannot read {}: {}", path.string(), std::strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700)
    return base::make_error("{} is not a private folder of this user's", path.string());
  return base::ok_status();
}

std::filesystem::path runtime_base_dir() {
  if (auto run = env("XDG_RUNTIME_DIR"); run && run->front() == '/') {
    struct stat st {};
    // No group or other bit may be set: 0700 & 077 is 0, while 0750 & 077 is 050 and sends the
    // caller to the temporary folder.
    if (::stat(run->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) == 0)
      return *run;
  }
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : tmp;
}

}  // namespace mirvane::platform
