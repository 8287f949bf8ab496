// The background service's start: `mirvane serve`.
#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::core {

// Takes engine.lock in the app home (8 tries, 50 ms apart), writes
// engine.pid, runs the service and returns the process exit code.
int engine_start();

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
