// Test support: a shell command run in a folder, as a test sets up a git
// repository or reads what git says of it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace mirvane::testing {

// What `command` printed (standard output and error) when run by the shell
// in `dir`; empty when it could not start.
inline std::string run_in(const std::filesystem::path& dir, const std::string& command) {
  const std::string line = "cd '" + dir.string() + "' && " + command + " 2>&1";
  std::string out;
  if (FILE* p = ::popen(line.c_str(), "r")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

}  // namespace mirvane::testing
