#include "core/links/exec/device_git.h"

#include "core/model/threads/text.h"
#include "core/links/exec/device_exec.h"

namespace mirvane::core {

namespace fs = std::filesystem;

std::optional<fs::path> git_toplevel(const std::optional<std::string>& device, const fs::path& dir) {
  return git_toplevel_of(git_run_on_device(device, dir, git_read_only({"rev-parse", "--show-toplevel"})));
}

std::optional<RepoStatus> git_repo_and_branch(const std::optional<std::string>& device,
                                              const fs::path& dir) {
  auto top = git_toplevel(device, dir);
  if (!top) return std::nullopt;
  RepoStatus status;
  if (auto head = git_run_on_device(device, dir, git_read_only({"rev-parse", "--abbrev-ref", "HEAD"}));
      head && !trim(*head).empty()) {
    status.branch = std::string(trim(*head));
  }
  auto out = git_run_on_device(
      device, dir, git_read_only({"status", "--porcelain=v1", "-z", "--untracked-files=all"}));
  if (!out) return std::nullopt;
  status.changes = parse_git_status_z(*out, *top);
  return status;
}

}  // namespace mirvane::core
