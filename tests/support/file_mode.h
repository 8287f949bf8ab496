// Test support: the permission bits of a file as the tests check them.
#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace mirvane::testing {

// The permission bits (07777) of the file at `path` (a link followed); 0
// when it cannot be read.
inline mode_t file_mode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace mirvane::testing
