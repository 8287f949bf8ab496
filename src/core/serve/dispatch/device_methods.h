// The device's own methods that need no hub: the terminal methods (each
// one request to the service hosting this machine's terminals),
// `browser.stop`, `browser.install_host`, `core.update` on a desktop
// installation, `agents.reload_env` and `projects.logo`.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <optional>
#include <string_view>

namespace mirvane::core {

// "terminal.sessions", "terminal.send", "terminal.read", "terminal.status"
// and "terminal.kill"; every other "terminal." name is a sync handler's.
bool is_terminal_method(std::string_view method);
// Blocking: the reply of one of them.
base::Result<base::codec::Value> terminal_method(std::string_view method, const base::codec::Value& params);

// Blocking: the reply of "browser.stop" or "browser.install_host"; none for
// any other name.
std::optional<base::Result<base::codec::Value>> browser_method(std::string_view method,
                                                               const base::codec::Value& params);

// Blocking: agent discovery, then the agent daemon reloads its environment.
base::Result<base::codec::Value> agents_reload_env();

// Blocking: "projects.logo" {path}: null for a path that is not an absolute
// folder.
base::Result<base::codec::Value> project_logo(const base::codec::Value& params);

}  // namespace mirvane::core
