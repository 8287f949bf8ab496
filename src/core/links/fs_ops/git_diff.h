// The uncommitted changes of a project folder as one unified diff: tracked
// changes against the last commit, then each untracked file as added.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::core {

// Blocking. None when `folder` is not inside a git working tree on `device`
// (none: this computer). The repository is untrusted: its configuration
// gets to run no program (no fsmonitor hook, external diff or textconv
// filter). At most the first 50 untracked files, each of at most 512 KiB.
std::optional<std::string> git_diff_with_untracked(const std::optional<std::string>& device,
                                                   const std::filesystem::path& folder);

}  // namespace mirvane::core
