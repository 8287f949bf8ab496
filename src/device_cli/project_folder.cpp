/*
 * Turns a folder typed by the user into a canonical path or a readable error, using the filesystem
 * calls that report through an error code.
 */
#include "device_cli/project_folder.h"

#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"

#include <system_error>

namespace mirvane::core {

namespace fs = std::filesystem;

base::Error no_folder_error(const fs::path& path) {
  return base::Error(i18n_translate_fmt("no folder {path}", {{"path", path.native()}}));
}

base::Result<fs::path> resolve_project_folder(std::string_view text) {
  fs::path joined;
  if (text.starts_with("~/")) {
    joined = user_home_dir() / fs::path(text.substr(2));
  } else {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return base::Error(ec.message());
    // An absolute right-hand side replaces the left one, so "/w" stays "/w" whatever the current
    // folder is.
    joined = cwd / fs::path(text);
  }
  std::error_code ec;
  fs::path canonical = fs::canonical(joined, ec);
  if (ec) return no_folder_error(joined);
  if (!fs::is_directory(canonical, ec))
    return base::Error(i18n_translate_fmt("{path} is not a folder", {{"path", canonical.native()}}));
  return canonical;
}

}  // namespace mirvane::core
