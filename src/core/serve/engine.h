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

// engine.pid as written: {"pid":<pid>,"version":"0.1.44"}.
std::string engine_pid_json(unsigned pid);

struct EnginePid {
  unsigned pid = 0;
  std::optional<std::string> version;
};
// Reads engine.pid; none when missing, not JSON, or without a usable pid.
std::optional<EnginePid> engine_pid_read();
// Deletes engine.pid when it names `pid`. Failures are ignored.
void engine_pid_remove(unsigned pid);

}  // namespace mirvane::core
