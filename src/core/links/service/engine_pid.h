// engine.pid in the app home: which process runs the background service
// (written by `mirvane serve`, read by the clients that look for it).
#pragma once

#include <optional>
#include <string>

namespace mirvane::core {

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
