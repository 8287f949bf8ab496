// File helpers every stored file goes through: atomic replacement, private
// folders and files, and reading a whole file.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace mirvane::base {

// Replaces `path` with `contents` atomically: the bytes go to a temporary
// file beside it, are flushed to disk, and the temporary file is renamed
// over the target. Every call has a temporary file of its own (its name
// carries this process's id and a random part; it is created exclusively and
// never through a link), so writers in several threads or processes never
// share one: the last rename wins and the file always holds one writer's
// bytes whole. An existing target keeps its permission bits; a new file gets
// `new_mode` (whatever the umask): owner-only unless asked, since what this
// program stores holds the user's data. Files written for the user into
// their own folders pass 0644. Readers see either the old or the new contents, never a mix.
// The temporary file is removed on failure. Safe to call from any thread.
Status write_file_atomic(const std::filesystem::path& path, std::string_view contents,
                         mode_t new_mode = 0600);

// The same beneath an open folder: `name` (one plain component) replaced in
// the folder `dirfd`, its temporary file made beside it in that folder, so
// that no rename of the folder's path meanwhile can lead either elsewhere.
// The temporary file is removed on every failure. `shown` names the file in
// errors.
Status write_file_atomic_at(int dirfd, const std::filesystem::path& name, std::string_view contents,
                            mode_t new_mode, const std::filesystem::path& shown);

// Same, for files that hold a token, key or credential: the result is always
// 0600, whatever the old file's mode was.
Status write_secret_file_atomic(const std::filesystem::path& path, std::string_view contents);

// The two steps of write_secret_file_atomic, for a caller that tells their
// failures apart. First the contents in a fresh 0600 temporary file beside
// `path` (named as atomic_temp_path says), flushed; its name, and nothing
// left behind on failure. Then that file renamed over `path` and the folder
// flushed; the temporary file is removed when the rename fails.
Result<std::filesystem::path> write_secret_temp_file(const std::filesystem::path& path,
                                                     std::string_view contents);
Status move_into_place(const std::filesystem::path& tmp, const std::filesystem::path& path);

// A fresh temporary name beside `path` as write_file_atomic uses:
// "<path>.tmp.<pid>.<random hex>"; no two calls give the same name.
std::filesystem::path atomic_temp_path(const std::filesystem::path& path);

// Creates `dir` and its missing parents. A folder this call creates is made
// 0700; an existing folder is left as it is.
Status create_private_dir(const std::filesystem::path& dir);

// Same, and an existing `dir` is made 0700 too (its parents are left as they
// are): for the app's home, which an earlier version or the user may have
// left open to others.
Status ensure_private_dir(const std::filesystem::path& dir);

// Moves a file that could not be used out of the way before it is replaced:
// renames it to "<path>.bad-<unix seconds>" and gives the new name.
Result<std::filesystem::path> keep_file_aside(const std::filesystem::path& path);

// Reads a whole file.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace mirvane::base
