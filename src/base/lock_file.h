// Advisory lock files (flock). The lock is held while the LockFile lives and
// is released by the kernel however the process ends.
#pragma once

#include "base/result.h"

#include <filesystem>

namespace mirvane::base {

class LockFile {
 public:

  // Opens (creating) `path` and takes its exclusive lock without waiting.
  // A lock held by another open file fails with `held_elsewhere()` true.
  static Result<LockFile> try_acquire(const std::filesystem::path& path);
  // Opens (creating) `path` and waits until its exclusive lock is ours.
  static Result<LockFile> acquire(const std::filesystem::path& path);

  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();

  const std::filesystem::path& path() const { return path_; }
  // Releases the lock now.
  void release();

 private:
  LockFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

// True when the error came from try_acquire finding the lock taken.
bool lock_held_elsewhere(const Error& error);

}  // namespace mirvane::base
