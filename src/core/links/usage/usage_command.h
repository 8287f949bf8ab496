// Running an agent tool's usage command ("agy usage --json", "zari usage
// --json"): standard input from the null device, both outputs captured up to
// 1 MiB each, in a process group of its own. When the time is up, or once the
// program has ended, the group is killed and the program reaped, so no run
// leaves a process behind.
#pragma once

#include "base/result.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace mirvane::core {

struct UsageCommandRun {
  bool timed_out = false;
  int exit_code = 0;
  std::string out;
  std::string err;
};

// Blocking. An error when the program cannot be started or its output not
// read; the operating system's text.
base::Result<UsageCommandRun> run_usage_command(const std::filesystem::path& program,
                                                const std::vector<std::string>& args,
                                                std::chrono::milliseconds limit);

}  // namespace mirvane::core
