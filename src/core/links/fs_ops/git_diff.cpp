#include "core/links/fs_ops/git_diff.h"

#include "core/links/exec/git_working_diff.h"

namespace mirvane::core {

// The same text the desktop's diff view shows, from the one hardened diff.
std::optional<std::string> git_diff_with_untracked(const std::optional<std::string>& device,
                                                   const std::filesystem::path& folder) {
  return git_working_diff(device, folder);
}

}  // namespace mirvane::core
