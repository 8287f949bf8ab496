// The user's home folder, as the environment names it: the one rule every
// reader of HOME follows.
#pragma once

#include "base/result.h"

#include <filesystem>

namespace mirvane::platform {

// HOME when it is an absolute path, else USERPROFILE when that is; an
// error saying so when neither is (empty, not set or relative: a relative
// home would be another folder in whatever folder a process runs in).
base::Result<std::filesystem::path> home_dir();
inline constexpr char kNoHomeDir[] = "no home folder is known: HOME is empty, not set or not an absolute path";

}  // namespace mirvane::platform
