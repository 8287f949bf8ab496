// Tests that run a real Chromium take this machine-wide lock for their
// whole run: two browsers starting at once on a loaded machine have been
// seen to fail each other's start and kill checks.
#pragma once

#include "base/lock_file.h"

#include <gtest/gtest.h>

#include <optional>

namespace mirvane::testing {

class ChromiumLock {
 public:
  ChromiumLock() {
    auto lock = base::LockFile::acquire("/tmp/mirvane-tests-chromium.lock");
    EXPECT_TRUE(lock.ok()) << lock.error().full();
    if (lock.ok()) lock_.emplace(std::move(lock).value());
  }

 private:
  std::optional<base::LockFile> lock_;
};

}  // namespace mirvane::testing
