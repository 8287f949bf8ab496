// Fresh private folders for things a process hands to some of its children
// only (sockets, above all).
#pragma once

#include "base/result.h"

#include <filesystem>
#include <string_view>

namespace mirvane::platform {

// A new folder `<prefix>XXXXXX` (random) in `parent`, 0700, this call's
// own: never an existing one. Thread-safe.
base::Result<std::filesystem::path> make_private_temp_dir(const std::filesystem::path& parent,
                                                          std::string_view prefix);

// The folder `path` (its parent existing), made 0700 when missing, or kept
// when it already is a folder (not a link) of this user's alone, 0700: an
// error for anything else in its place, which is never taken or changed.
// For a folder at a name known beforehand in a shared place.
base::Status make_private_dir_named(const std::filesystem::path& path);

// The folder for per-user runtime files: $XDG_RUNTIME_DIR when it is an
// absolute folder of this user's alone (0700), else the system temporary
// folder.
std::filesystem::path runtime_base_dir();

}  // namespace mirvane::platform
