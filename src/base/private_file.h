// Files that hold what other local users must not read (password hashes,
// messages, media): made 0600 before the first byte goes in.
#pragma once

#include "base/result.h"

#include <filesystem>

namespace mirvane::base {

// Creates `path` empty with mode 0600 when it is missing, and takes every
// group and other permission bit off an existing one (its owner's bits stay).
// A link at `path` is followed, as the programs that open the file follow it.
// A path that names no regular file (a folder, a device) is an error and is
// left as it is. Safe to call from any thread.
Status make_private_file(const std::filesystem::path& path);

// Takes the group and other bits off `path` when it exists; a missing file
// is no error and stays missing. Never follows a link at `path`.
Status keep_file_private(const std::filesystem::path& path);

}  // namespace mirvane::base
