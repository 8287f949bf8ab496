// The service's local control listener: loopback TCP, one request line and
// one reply per connection, announced with a fresh token in `cli.json`
// (0600). It answers `shutdown` itself, forwards `desktop` requests to the
// hub's desktop-request channel and `call` requests to the hub queue.
#pragma once

#include "core/control/control_protocol.h"

#include <chrono>
#include <optional>

namespace mirvane::core {

// How long a forwarded request may take on the hub.
inline constexpr std::chrono::seconds kControlHubLimit{120};

// Binds 127.0.0.1 on a port the system chooses, starts accepting on the
// process-wide runtime and publishes `cli.json` (5 attempts, 50 ms apart;
// on failure "the device command is unavailable: …" and no file). Failures
// are reported and leave the service running without the listener.
void control_listener_start();
// Stops accepting and removes `cli.json` while it still names this
// listener.
void control_listener_stop();
// The running listener's own endpoint, if any.
std::optional<ControlSocket> control_listener_endpoint();

}  // namespace mirvane::core
