// Project folders named on a command line.
#pragma once

#include "base/error.h"
#include "base/result.h"

#include <filesystem>
#include <string_view>

namespace mirvane::core {

// "no folder <path>", without the system's own reason.
base::Error no_folder_error(const std::filesystem::path& path);

// An existing local folder: "~/rest" under the user's home, anything else
// joined to the current folder; then made canonical. Fails with
// "no folder <joined path>" when that fails and "<canonical> is not a
// folder" when it names something else.
base::Result<std::filesystem::path> resolve_project_folder(std::string_view text);

}  // namespace mirvane::core
