// The working copy's uncommitted changes as one unified diff text, on this
// computer or on another device: what the desktop's git panel shows.
//
// Blocks the calling thread while git runs (each command within the
// device-exec time limit): call it from a blocking job, never from the UI
// thread or inside an asynchronous task.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::core {

// At most this many untracked files, each at most this many bytes, go into
// the text.
inline constexpr std::size_t kWorkingDiffUntrackedFiles = 50;
inline constexpr std::uintmax_t kWorkingDiffUntrackedBytes = 524288;

// None when git cannot name the top level of `folder` (not a repository,
// git missing, the device not answering). Otherwise the tracked changes
// against HEAD (against the index in a repository without commits), then
// a new-file diff for each of the first untracked, not-ignored files that
// are small enough, in git's order. No colour and no optional locks taken.
// The repository is untrusted: every git runs guarded (platform/git_guard.h),
// so its configuration gets to run no program. Every view of uncommitted
// changes uses this diff.
std::optional<std::string> git_working_diff(const std::optional<std::string>& device,
                                            const std::filesystem::path& folder);

}  // namespace mirvane::core
