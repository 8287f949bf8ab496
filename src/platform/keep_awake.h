// Keeping the system awake while agent work runs: a logind sleep inhibitor
// (held by a `systemd-inhibit` child) where logind runs, else nothing.
#pragma once

#include <memory>

namespace mirvane::platform {

class KeepAwake {
 public:
  virtual ~KeepAwake() = default;
  // Asks the system to stay awake; true when the request is in force.
  virtual bool request() = 0;
  // Drops the request.
  virtual void release() = 0;
};

// The system's keep-awake: an inhibitor lock through logind when the
// machine runs systemd and `systemd-inhibit` exists; otherwise requests
// are refused.
std::unique_ptr<KeepAwake> keep_awake_system();

}  // namespace mirvane::platform
