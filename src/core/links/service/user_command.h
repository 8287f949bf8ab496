// The command on PATH: a link `~/.local/bin/mirvane` to the running
// executable, so agents and the user can call the program back.
#pragma once

#include "base/result.h"

#include <filesystem>

namespace mirvane::core {

// Does nothing when MIRVANE_HOME is set or the executable cannot be found;
// otherwise, unless `cli-install-disabled` exists in the app home, puts the
// link in place. Never fails: a failure prints one line.
void ensure_user_command();

// Points `link` at `exe`. An existing link to `exe` is left alone; a link
// of ours (to an executable named `mirvane`) is replaced; any other file or
// link is never touched and gives an error. Shell files are never edited.
base::Status install_cli_link(const std::filesystem::path& exe, const std::filesystem::path& link);

}  // namespace mirvane::core
