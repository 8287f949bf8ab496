/*
 * Answers repository questions by running guarded git commands on the chosen device and parsing
 * their output. The top-level folder is looked up first, because its absence means there is no
 * repository to report on.
 */
#include "core/links/exec/device_git.h"

#include "core/model/threads/text.h"
#include "core/links/exec/device_exec.h"

namespace mirvane::core {

namespace fs = std::filesystem;

std::optional<fs::path> git_toplevel(const std::optional<std::string>& device, const fs::path& dir) {
  return git_toplevel_of(git_run_on_device(device, dir, {"rev-parse", "--show-toplevel"}));
}

std::optional<RepoStatus> git_repo_and_branch(const std::optional<std::string>& device,
                                              const fs::path& dir) {
  // One guard for the three looks: the window polls this.
  auto guard = git_guard_on_device(device, dir);
  if (!guard) return std::nullopt;
  auto top = git_toplevel_of(git_run_guarded(device, dir, *guard, {"rev-parse", "--show-toplevel"}));
  if (!top) return std::nullopt;
  RepoStatus status;
  // A failure here is tolerated: in a repository without commits HEAD does not resolve, so the
  // branch stays unset and the changes are still listed.
  if (auto head = git_run_guarded(device, dir, *guard, {"rev-parse", "--abbrev-ref", "HEAD"});
      head && !trim(*head).empty()) {
    status.branch = std::string(trim(*head));
  }
  auto out = git_run_guarded(device, dir, *guard,
                             {"status", "--porcelain=v1", "-z", "--untracked-files=all"});
  if (!out) return std::nullopt;
  // This format names paths from the repository's root, not from `dir`, hence the top level.
  status.changes = parse_git_status_z(*out, *top);
  return status;
}

}  // namespace mirvane::core
