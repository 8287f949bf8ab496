// The service's loopback listener for the native-messaging host: bound on
// 127.0.0.1, announced with a fresh token in browser-bridge.json (0600),
// one extension session per accepted connection.
#pragma once

#include "core/browser_bridge/bridge_state.h"

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace mirvane::core {

// Once per process: refreshes the native host's installation (its outcome
// ignored), then starts the listener on the process-wide runtime. Later
// calls do nothing.
void browser_bridge_start();

// Binds, writes browser-bridge.json and accepts until the runtime ends. A
// failure before accepting is reported on standard error ("mirvane: browser
// bridge failed: ...") and ends the task.
boost::asio::awaitable<void> browser_bridge_listen(std::shared_ptr<BridgeState> state);

}  // namespace mirvane::core
