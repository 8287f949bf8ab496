// What follows the service's exit: a restart into a (new) executable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// True when `path` may be run as the next service: an absolute path to a
// regular executable file owned by this user or by root that neither its
// group nor others can write.
bool restart_target_trusted(const std::filesystem::path& path);

// Starts the program again with `args` (this process's arguments after the
// program name). The deferred target is used only when it is trusted, else
// the current executable, else `mirvane` from PATH. Under this home's
// systemd unit the restart goes through systemd (the unit's command is
// rewritten first for a new executable), since systemd ends every process of
// the unit when its main process exits. Returns the exit code the process
// should end with: unchanged, or one that makes the unit restart it.
int restart_into(const std::optional<std::filesystem::path>& target,
                 const std::vector<std::string>& args, int exit_code);

}  // namespace mirvane::core
