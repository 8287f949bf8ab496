// Whether the `mirvane` command is reachable in new shells, and the
// `cli install` / `cli uninstall` operations. On this platform the command
// is registered as the link `~/.local/bin/mirvane` to the running
// executable; reachable means the executable's own folder is on the
// process PATH, or the link's folder (or the executable's) is on the PATH
// the process was started with or on the user's login-shell PATH.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

struct CliStatus {
  std::optional<std::filesystem::path> executable;
  std::vector<std::filesystem::path> installed;  // our link, when it is in place
  bool in_path = false;
  bool auto_disabled = false;
};

// Never fails.
CliStatus cli_status();
// Clears `cli-install-disabled`, puts the link in place (never over a file
// that is not ours) and returns the new state.
base::Result<CliStatus> cli_install();
// Creates `cli-install-disabled`, then removes our link; returns what was
// removed.
base::Result<std::vector<std::filesystem::path>> cli_uninstall();

// The JSON form, keys in declaration order; a path that is not UTF-8 is
// "path contains invalid UTF-8 characters".
base::Result<base::codec::Value> cli_status_value(const CliStatus& status);
base::Result<base::codec::Value> path_list_value(const std::vector<std::filesystem::path>& paths);

// The markers in the app home. true creates the home and the marker; false
// removes the marker, ignoring every error.
base::Status set_cli_install_disabled(bool disabled);
bool cli_install_auto_disabled();
base::Status set_skills_link_disabled(bool disabled);
bool skills_link_auto_disabled();

// A folder's comparison key: white space trimmed, trailing "/" removed;
// letter case is kept (distinct folders on this platform).
std::string normalize_path_for_compare(const std::filesystem::path& path);

// `~/.local/bin/mirvane`.
std::filesystem::path cli_link_path();

}  // namespace mirvane::core
