// Test support: a fresh temporary folder per test, set as MIRVANE_HOME (and
// HOME, so nothing can reach the real user's files).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Points MIRVANE_HOME at <tmp>/home and HOME at <tmp>/user for its lifetime,
// restoring both afterwards.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path home() const { return dir_.path() / "home"; }
  std::filesystem::path user() const { return dir_.path() / "user"; }

 private:
  TempDir dir_;
  std::optional<std::string> old_mirvane_home_, old_home_;
};

}  // namespace mirvane::testing
