// Starting a program that runs on alone: a new session, no controlling
// terminal, not a child of this process, nothing waited for.
#pragma once

#include "base/result.h"

#include <string>
#include <vector>

namespace mirvane::platform {

// Starts `argv` (argv[0] is the program; a name without a slash is looked
// up on PATH) with the standard streams inherited, in a session of its own,
// and returns once it has started or failed to. The error is the system's
// (for example when the program cannot be executed).
base::Status spawn_detached(const std::vector<std::string>& argv);

}  // namespace mirvane::platform
