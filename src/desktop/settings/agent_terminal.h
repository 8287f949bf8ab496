// The terminals of the Agents page: a command of an agent operation run by
// the shell of this computer or of a paired device, the agent itself run
// for "Open in terminal", and the window a terminal is shown in on its own.
#pragma once

#include "base/result.h"
#include "desktop/terminal/terminal_view.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::desktop {

// `command` by `sh -c` here; on an SSH server by `ssh`; on another device
// in a one-off shell of its terminal service that ends with the command's
// status. A device that cannot open one says why in the view, which ends
// as a failure.
base::Result<std::unique_ptr<TerminalView>> start_command_terminal(const std::optional<std::string>& device,
                                                                   const std::string& command);

// The program `path` with the agent's saved variables: here they go into
// the child's environment (values naming "${VAR}" or "$VAR" taken from
// this process's environment) and the command line shows only the path;
// on a device they are written before it as NAME=value words, as written,
// and the device's login shell stays after it.
// Variables with an empty value are left out.
base::Result<std::unique_ptr<TerminalView>> start_agent_terminal(
    const std::optional<std::string>& device, const std::string& path,
    const std::vector<std::pair<std::string, std::string>>& env);

// A top-level window showing `view` under `title`; `closed` gets the view
// back when the window closes.
QWidget* show_terminal_window(const QString& title, std::unique_ptr<TerminalView> view,
                              std::function<void(std::unique_ptr<TerminalView>)> closed);

}  // namespace mirvane::desktop
