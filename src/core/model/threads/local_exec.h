// Running a short outside command (chiefly git) on this computer and
// capturing what it printed. Commands on other devices go through
// core/links/exec/device_exec.h, which answers in the same records.
//
// Every call blocks the calling thread until the command ends: call it from
// an ordinary thread (for instance a job of rt_spawn), never from inside a
// running asynchronous task.
#pragma once

#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::core {

struct ExecOutput {
  std::optional<std::int64_t> exit_code;  // none: the command reported none
  std::string stdout_text;
  std::string stderr_text;

  bool operator==(const ExecOutput&) const = default;
};

using ExecEnv = std::vector<std::pair<std::string, std::string>>;

// The time a command may take, on this computer and (sent with the
// request) on another device.
inline constexpr std::chrono::milliseconds kDeviceExecTimeout{30000};

// Runs argv (program first; at least one element) in `cwd` with `env` added
// to the inherited environment, standard input empty. A command that exits
// with any code is a success; failing to start it or a time-out is an error
// whose message is the text to show.
base::Result<ExecOutput> local_exec_command(const std::filesystem::path& cwd,
                                            const std::vector<std::string>& argv,
                                            const ExecEnv& env);

// The environment of every git run (platform/git_guard.h): none of git's
// optional locks, never a prompt nobody can see.
ExecEnv git_query_env();

// The standard output (untrimmed) of git with `args`, guarded
// (platform/git_guard.h), when it exits with 0 or 1 on this computer, else
// nothing.
std::optional<std::string> git_run_local(const std::filesystem::path& cwd,
                                         const std::vector<std::string>& args);

}  // namespace mirvane::core
