// The command line that runs an agent program in a terminal (the model
// picker's sign-in command): this computer and POSIX devices get the POSIX
// shell form, a Windows device (a program path with "\" or a drive "X:")
// the PowerShell form. The program and every argument are single-quoted;
// an environment pair whose name is not [A-Za-z_][A-Za-z0-9_]* is left out,
// so nothing from a catalogue or a custom agent can split or add commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::desktop {

std::string terminal_command_line(const std::optional<std::string>& device, std::string_view program,
                                  const std::vector<std::string>& arguments,
                                  const std::vector<std::pair<std::string, std::string>>& environment);

}  // namespace mirvane::desktop
