// Starting the desktop at login: the XDG autostart entry
// `mirvane-desktop.desktop` under $XDG_CONFIG_HOME/autostart. Only this
// file is read or written (the background service's own entry is never
// touched). Blocking file work: call off the UI thread.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace mirvane::desktop {

std::filesystem::path desktop_login_entry_path();

// The entry that starts `exe` (its path quoted by the Desktop Entry rules).
std::string desktop_login_entry_text(const std::filesystem::path& exe);

// Whether `text` starts the desktop: it has a [Desktop Entry] group whose
// Hidden key is not true.
bool desktop_login_entry_enabled(std::string_view text);

// On when the file at `path` exists and is enabled; an error when it
// exists but cannot be read.
base::Result<bool> read_desktop_login_entry(const std::filesystem::path& path);

// On: writes the entry for `exe` atomically (creating the folder); off:
// removes the file. Errors carry "update the startup entry".
base::Status write_desktop_login_entry(const std::filesystem::path& path, bool on,
                                       const std::filesystem::path& exe);

}  // namespace mirvane::desktop
