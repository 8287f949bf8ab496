// The git program as the thread side uses it: worktree checkouts under the
// app home, and the small repository queries of the project views. Git runs
// as a child process; nothing here links a git library.
//
// Every function blocks the calling thread while git runs. None of them take
// a lock: creating and removing checkouts is serialised by the callers
// (worktree_add_locked / worktree_remove_locked).
#pragma once

#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// How long a git run may take before it is stopped with every process it
// started. Queries read the repository's own files; commands that write a
// work tree may take long on a big repository.
struct GitLimits {
  std::chrono::milliseconds query = std::chrono::minutes(2);
  std::chrono::milliseconds work_tree = std::chrono::minutes(15);
};

// Runs `git` with `args` in `dir`, guarded (platform/git_guard.h: no
// program the repository names runs). Exit code 0: git's standard output (not
// trimmed). Another exit code: an error whose text is git's standard error,
// trimmed. Git that cannot be started: "cannot run git: " and the reason.
// A run past `limit` is killed with its whole tree and fails with "git
// <command> did not finish within <limit> and was stopped". Git never
// prompts for credentials here (GIT_TERMINAL_PROMPT=0, no standard input).
base::Result<std::string> git_command_output(const std::filesystem::path& dir,
                                             const std::vector<std::string>& args,
                                             std::chrono::milliseconds limit = GitLimits{}.query);

// The repository's top-level folder of `dir` on this computer, or none when
// `dir` is not in a repository (or git fails or prints nothing). The same on
// another device: core/links/exec/device_git.h.
std::optional<std::filesystem::path> git_toplevel(const std::filesystem::path& dir);
// The top-level folder that "git rev-parse --show-toplevel" printed (`out`;
// none: git failed), or none.
std::optional<std::filesystem::path> git_toplevel_of(std::optional<std::string> out);

// The last component of `repo` as text (invalid UTF-8 replaced), or "repo"
// when the path has none.
std::string repo_folder_name(const std::filesystem::path& repo);

// <app home>/worktrees/<repo folder name>/<thread number>.
std::filesystem::path worktree_checkout_dir(const std::filesystem::path& repo,
                                            std::uint64_t thread);
// <app home>/worktrees/<name>/<repo folder name>.
std::filesystem::path worktree_checkout_dir_named(std::string_view name,
                                                  const std::filesystem::path& repo);

// Creates `checkout` on `branch` (a new branch from refs/heads/<start> or
// HEAD, or the existing branch). Returns the first failing step's error.
base::Status git_worktree_add(const std::filesystem::path& repo,
                              const std::filesystem::path& checkout, const std::string& branch,
                              const std::optional<std::string>& start_branch,
                              const GitLimits& limits = {});

// Removes `checkout` (without forcing) and deletes `branch` with "branch -d",
// so a branch with unmerged work survives. A checkout folder that is gone is
// pruned instead.
base::Status git_worktree_remove(const std::filesystem::path& repo,
                                 const std::filesystem::path& checkout, const std::string& branch,
                                 const GitLimits& limits = {});

// True when `checkout` is registered as a worktree of `repo` checked out on
// `branch` (git worktree list --porcelain). Used before trusting whatever is
// found at a planned checkout path.
bool git_is_worktree_of(const std::filesystem::path& repo, const std::filesystem::path& checkout,
                        const std::string& branch);

enum class GitChange { Modified, Added, Deleted, Renamed, Untracked, Conflicted };

struct RepoStatus {
  std::optional<std::string> branch;
  // Absolute path of each changed file.
  std::map<std::filesystem::path, GitChange> changes;

  bool operator==(const RepoStatus&) const = default;
};

// Decodes the NUL-separated output of "git status --porcelain=v1 -z" with
// paths joined to `toplevel`.
std::map<std::filesystem::path, GitChange> parse_git_status_z(
    std::string_view out, const std::filesystem::path& toplevel);

}  // namespace mirvane::core
