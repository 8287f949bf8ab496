// Replacing the executable that a service may run from: `prepare-update`
// (make sure no service runs from the target: it defers its restart or is
// stopped) and `apply-update` (wait for the old process, swap the staged
// file in, start it again).
#pragma once

#include "base/result.h"
#include "core/links/service/program_module.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// True: a service ran from the target and has been stopped. False: nothing
// to do (no service, another copy, or a busy service agreed to restart
// later).
base::Result<bool> prepare_update(std::optional<std::filesystem::path> target);

// The folder name prefix of a staged update beside the executable.
inline constexpr std::string_view kStagedFolderPrefix = ".mirvane.update-";

// Installs the executable `staged` and the `modules` beside it as `target`
// and the modules beside that. Every file is first copied to a temporary
// sibling of what it replaces, flushed and given the replaced file's mode
// (0755 for a new one); a failure there removes the copies and changes
// nothing. Then each copy is renamed over its file, the modules first and
// the executable last, so each file is always either the old or the new
// one, never missing, and the executable (whose version an update reads)
// turns new only once all its modules are: an install cut short between
// renames leaves the old version running with some new modules, which it
// refuses as another build's, and the next update (which still sees the
// old version) completes it.
base::Status install_program(const std::filesystem::path& staged, const std::filesystem::path& target,
                             ProgramModules modules);

// `apply-update <pid> <target> <staged> [args...]`.
base::Status apply_update(const std::vector<std::string>& args);

// The moved-aside name of a target: its extension replaced by "exe.old".
std::filesystem::path moved_aside_path(const std::filesystem::path& target);

// Waits up to `limit` for process `pid` to end. Error when it cannot be
// watched; false when it still runs.
base::Result<bool> wait_process_end(uint32_t pid, std::chrono::milliseconds limit);

}  // namespace mirvane::core
