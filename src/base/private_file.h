// Files that hold what other local users must not read (databases of
// threads and messages, password hashes, media): made the owner's alone.
#pragma once

#include "base/result.h"

#include <filesystem>

namespace mirvane::base {

// Creates `path` empty with mode 0600 when it is missing, and takes every
// group and other permission bit off an existing one (its owner's bits stay).
// A link at `path` is followed, as the programs that open the file follow it.
// A path that names no regular file (a folder, a device) is an error and is
// left as it is. Never drops a record lock this process holds on the file,
// so it is safe on a database another connection has open. Safe to call from
// any thread.
Status make_private_file(const std::filesystem::path& path);

// Takes the group and other bits off `path` when it exists; a missing file
// is no error and stays missing. Never follows a link at `path` (an error).
// Like make_private_file, keeps this process's record locks on the file.
Status keep_file_private(const std::filesystem::path& path);

// keep_file_private for the files SQLite keeps beside the database at
// `database` (its -wal, -shm and -journal files), which SQLite creates with
// the database file's mode; those an earlier version left open are
// tightened. Stops at the first failure.
Status keep_database_side_files_private(const std::filesystem::path& database);

}  // namespace mirvane::base
