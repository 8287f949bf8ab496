// The device-sync listener's start as the service needs it: a loopback port
// and a fresh token, published in core.json. Other devices' sync sessions
// are served by the device-sync module; until it is linked in, connections
// get HTTP 503.
#pragma once

#include "base/result.h"

#include <string>

namespace mirvane::core {

// Binds 127.0.0.1 on a port the system chooses with a new version-4 UUID as
// token and returns "ws://127.0.0.1:{port}/sync?token={token}"; while it
// runs, later calls return the same address.
base::Result<std::string> sync_listener_start();
void sync_listener_stop();

}  // namespace mirvane::core
