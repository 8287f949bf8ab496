// Starting a program that runs on alone: a new session, no controlling
// terminal, not a child of this process, nothing waited for.
#pragma once

#include "base/result.h"

#include <string>
#include <vector>

namespace mirvane::platform {

// Starts `argv` (argv[0] is the program; a name without a slash is looked
// up on PATH) in a session of its own, and returns once it has started or
// failed to. The error is the system's (for example when the program cannot
// be executed). The standard streams are inherited, or with `null_stdio`
// all three point at /dev/null (a login-style start that must not hold its
// starter's pipes open).
base::Status spawn_detached(const std::vector<std::string>& argv, bool null_stdio = false);

}  // namespace mirvane::platform
