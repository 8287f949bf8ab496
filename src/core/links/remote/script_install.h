// The text that installs the headless server package on another machine,
// starts its service there and signs it in to the user's account: a shell
// command line, a PowerShell command line, or a prompt for a coding agent
// running on that machine. It only builds text; the installer scripts and
// the agent skill are served from the installer address (MIRVANE_CDN, else
// the built-in download host).
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <string>

namespace mirvane::core {

enum class ScriptPlatform { Unix, Windows, Agent };

// The `platform` member of `devices.script_command`: "unix", "windows" or
// "agent", or an object with one member of such a name. A missing member,
// another type or an unknown name is the decoder's error.
base::Result<ScriptPlatform> script_platform_from_params(const base::codec::Value& params);

// The installer text for `platform`. Fails with the URL parser's message
// when the installer address does not parse, and with "invalid installer
// CDN base URL" when it is not http(s) with a host and without user,
// password, query or fragment. The agent prompt follows the UI language.
base::Result<std::string> script_install_command(ScriptPlatform platform);

}  // namespace mirvane::core
