// Running short outside commands (chiefly git) on this computer or on
// another device of the user, with one call that hides the difference. On
// this computer the command is a child process; on another device it is
// the agent-link method "exec" of that device's agent service.
//
// Every call blocks the calling thread until the command ends or the reply
// arrives: call it from an ordinary thread (for instance a job of
// rt_spawn), never from inside a running asynchronous task.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/model/threads/local_exec.h"
#include "platform/git_guard.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::core {

// Runs argv (program first; at least one element) in `cwd` with `env`
// added to the inherited environment, standard input empty. `device` none
// means this computer. A command that exits with any code is a success;
// failing to start it, a time-out, or a link failure is an error whose
// message is the text to show.
base::Result<ExecOutput> device_exec_command(const std::optional<std::string>& device,
                                             const std::filesystem::path& cwd,
                                             const std::vector<std::string>& argv,
                                             const ExecEnv& env);

// Calls `method` with `params` on the agent service ("zorbel") of `device`
// and waits for its JSON result.
base::Result<base::codec::Value> device_zorbel_call(const std::string& device,
                                                    std::string method,
                                                    base::codec::Value params);

// Runs git with `args`, guarded (platform/git_guard.h: the guard is read on
// the device, and the options travel in the argv); the standard output
// (untrimmed) when git exits with 0 or 1, else nothing.
std::optional<std::string> git_run_on_device(const std::optional<std::string>& device,
                                             const std::filesystem::path& cwd,
                                             const std::vector<std::string>& args);

// The git guard read with git on `device` (none: this computer) in `cwd`,
// to build guarded argv for git_query_env().
base::Result<platform::GitGuard> git_guard_on_device(const std::optional<std::string>& device,
                                                     const std::filesystem::path& cwd);

// git_run_on_device with a guard read before in the same folder, for
// several commands in a row.
std::optional<std::string> git_run_guarded(const std::optional<std::string>& device,
                                           const std::filesystem::path& cwd,
                                           const platform::GitGuard& guard,
                                           const std::vector<std::string>& args);

// The "exec" request parameters for another device: argv, cwd, env (a
// repeated name keeps its first position and takes the later value) and
// timeout_ms.
base::codec::Value device_exec_params(const std::string& cwd, const std::vector<std::string>& argv,
                                      const ExecEnv& env);

// Reads the "exec" reply of another device for the program `program`.
base::Result<ExecOutput> device_exec_read_reply(const base::codec::Value& reply,
                                                std::string_view program);

}  // namespace mirvane::core
