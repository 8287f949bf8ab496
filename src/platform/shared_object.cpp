#include "platform/shared_object.h"

#include "platform/process.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirvane::platform {

struct SharedObjectLoader {
  static SharedObject make(void* handle) { return SharedObject(handle); }
};

void* SharedObject::symbol(const char* name) const { return ::dlsym(handle_, name); }

namespace {

// Why a file or folder with these attributes must not hold code this
// process runs; empty when it may: it belongs to this user or root and
// nobody else can write it.
std::string unsafe_owner_or_mode(const struct stat& st, const std::filesystem::path& path) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return fmt::format("{} belongs to another user", path.string());
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    return fmt::format("{} can be written by other users", path.string());
  return {};
}

// Why the file must not be loaded; empty when it may. The file itself is
// opened without following a link; its folder is checked as well, so that
// nobody else can put another file under its name before the load.
std::string unsafe_file(const std::filesystem::path& path, bool& missing) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    missing = errno == ENOENT;
    return fmt::format("cannot open {}: {}", path.string(), std::strerror(errno));
  }
  struct stat st {};
  const bool read = ::fstat(fd, &st) == 0;
  const int err = errno;
  ::close(fd);
  if (!read) return fmt::format("cannot read {}: {}", path.string(), std::strerror(err));
  if (!S_ISREG(st.st_mode)) return fmt::format("{} is not a regular file", path.string());
  if (auto why = unsafe_owner_or_mode(st, path); !why.empty()) return why;
  const std::filesystem::path folder = path.parent_path();
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0)
    return fmt::format("cannot read {}: {}", folder.string(), std::strerror(errno));
  return unsafe_owner_or_mode(dir, folder);
}

}  // namespace

SharedObjectLoad load_beside_executable(std::string_view file_name) {
  SharedObjectLoad out;
  auto exe = current_executable();
  if (!exe.ok()) {
    out.error = exe.error().full();
    return out;
  }
  out.path = exe->parent_path() / std::string(file_name);
  out.error = unsafe_file(out.path, out.missing);
  if (!out.error.empty()) return out;
  // By its full path: never searched for in the library path, and a second
  // load of the same file gives the object already loaded.
  if (void* handle = ::dlopen(out.path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
    out.object = SharedObjectLoader::make(handle);
  } else {
    const char* why = ::dlerror();
    out.error = fmt::format("cannot load {}: {}", out.path.string(), why ? why : "unknown error");
  }
  return out;
}

}  // namespace mirvane::platform
