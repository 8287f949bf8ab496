// Bringing a file that was written through another handle to the disk.
#pragma once

#include "base/result.h"

#include <filesystem>

namespace mirvane::platform {

// Waits until the contents of the file at `path`, as written so far by any
// handle of this machine, are on the disk (its data, not its times). Fails
// when the file cannot be opened or the disk reports an error. Safe to call
// from any thread.
base::Status sync_file_data(const std::filesystem::path& path);

// The same for the entry of `path` in its folder: a file made since the
// folder was last synced outlives a crash of the machine.
base::Status sync_parent_folder(const std::filesystem::path& path);

}  // namespace mirvane::platform
