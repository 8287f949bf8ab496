// Folders of threads, bots and groups under the app home, and the path
// equality that project folders are compared with.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace mirvane::core {

// <app home>/threads/<id>.
std::filesystem::path app_threads_dir(std::uint64_t thread);
// A bot or group id that may name a folder: ASCII letters, digits, "-",
// "." and "_", and neither "." nor "..".
bool is_plain_record_id(std::string_view id);
// <app home>/bots/<bot id>. The id must be a plain record id; any other
// gives an error.
base::Result<std::filesystem::path> app_bots_dir(std::string_view bot);
// <app home>/groups/<group id>, checked like app_bots_dir.
base::Result<std::filesystem::path> app_groups_dir(std::string_view group);

// Ids from other devices and agents become folder names: accept only a
// non-empty single component that is not "." or "..", holds no "/", "\" or
// NUL and is valid UTF-8, so a folder built from it stays where it belongs.
base::Status checked_path_component(std::string_view id);

// Whole seconds since 1970-01-01 00:00:00 UTC.
std::uint64_t unix_now();

// The last normal component of `path` ("/" and "\" both separate; trailing
// separators and "." do not count) as text; "<path> names no file" for an
// empty path, a root alone, a last component "..", or a name that is not
// valid UTF-8.
base::Result<std::string> path_file_name_text(std::string_view path);

// Paths equal component by component, read as Windows paths: a prefix (drive,
// UNC share "\\server\share", device "\\.\name", verbatim "\\?\...") of
// the same kind and contents, a drive letter in either case; "/" and "\"
// alike (only "\" inside a verbatim path), doubled and trailing separators
// and "." parts after the first ignored (all kept in a verbatim path), ".."
// never resolved; everything else exact.
bool paths_equal_normalized(std::string_view a, std::string_view b);
// The text that paths_equal_normalized compares: equal keys for equal paths,
// so it can serve as a map key.
std::string path_normalized_key(std::string_view p);

}  // namespace mirvane::core
