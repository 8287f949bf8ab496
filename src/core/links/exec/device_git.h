// Git queries on this computer or on another device of the user, through
// the device's "exec" method (core/links/exec/device_exec.h).
//
// Blocking: call from an ordinary thread, never from inside a running
// asynchronous task.
#pragma once

#include "core/model/threads/git.h"

#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::core {

// The repository's top-level folder of `dir` on `device` (none: this
// computer), or none when `dir` is not in a repository (or git fails or
// prints nothing).
std::optional<std::filesystem::path> git_toplevel(const std::optional<std::string>& device,
                                                  const std::filesystem::path& dir);

// The top level's status: current branch and changed files; none outside a
// repository or when "git status" fails.
std::optional<RepoStatus> git_repo_and_branch(const std::optional<std::string>& device,
                                              const std::filesystem::path& dir);

}  // namespace mirvane::core
