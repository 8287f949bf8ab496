// Replacing the executable that a service may run from: `prepare-update`
// (make sure no service runs from the target: it defers its restart or is
// stopped) and `apply-update` (wait for the old process, swap the staged
// file in, start it again).
#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// True: a service ran from the target and has been stopped. False: nothing
// to do (no service, another copy, or a busy service agreed to restart
// later).
base::Result<bool> prepare_update(std::optional<std::filesystem::path> target);

// The staged file copied to a temporary sibling of the target, flushed,
// given the target's mode and renamed over it: the target is always either
// the old or the new executable, never missing.
base::Status install_staged(const std::filesystem::path& staged, const std::filesystem::path& target);

// `apply-update <pid> <target> <staged> [args...]`.
base::Status apply_update(const std::vector<std::string>& args);

// The moved-aside name of a target: its extension replaced by "exe.old".
std::filesystem::path moved_aside_path(const std::filesystem::path& target);

// Waits up to `limit` for process `pid` to end. Error when it cannot be
// watched; false when it still runs.
base::Result<bool> wait_process_end(uint32_t pid, std::chrono::milliseconds limit);

}  // namespace mirvane::core
