// The device's own methods that need no hub: the terminal methods (no PTY
// daemon runs in this build, so they give their no-daemon answers),
// `browser.stop` and the browser settings methods (whose host has not landed:
// they answer that they are not available), `core.update` on a desktop
// installation, `agents.reload_env` and `projects.logo`.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <optional>
#include <string_view>

namespace mirvane::core {

// The reply of a terminal method ("terminal.sessions", "terminal.send",
// "terminal.read", "terminal.status", "terminal.kill"); none for any other
// name.
std::optional<base::Result<base::codec::Value>> terminal_method(std::string_view method,
                                                                const base::codec::Value& params);

// The reply of "browser.stop", "browser.status",
// "automation.config" or "browser.install_host"; none for any other name.
std::optional<base::Result<base::codec::Value>> browser_method(std::string_view method,
                                                               const base::codec::Value& params);

base::Result<base::codec::Value> core_update();

// Blocking: agent discovery, then the agent daemon reloads its environment.
base::Result<base::codec::Value> agents_reload_env();

// Blocking: "projects.logo" {path}: null for a path that is not an absolute
// folder.
base::Result<base::codec::Value> project_logo(const base::codec::Value& params);

}  // namespace mirvane::core
