// The background service's start: `mirvane serve`.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// `mirvane serve`: takes engine.lock in the app home (8 tries, 50 ms
// apart), writes engine.pid, starts the agent daemon, runs the service until
// a stop cause, tears it down in a fixed order and returns the process exit
// code (0 after a stop, 1 on a failed start). `args` are the process's
// arguments after the program name, repeated by a restart.
int engine_start(const std::vector<std::string>& args);

}  // namespace mirvane::core
