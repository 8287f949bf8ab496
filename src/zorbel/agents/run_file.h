// Files an agent process is to read (a session's instructions, for one),
// kept in the "run" folder of the daemon home.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <string_view>

namespace zorbel {

// Writes `bytes` to the run folder (created 0700 with its parents) under
// `name`, atomically and readable by the user only; a later write under the
// same name replaces the file. `name` must be a plain file name. Returns
// the file's full path.
mirvane::base::Result<std::filesystem::path> run_file_write(std::string_view name,
                                                            std::string_view bytes);

}  // namespace zorbel
