// The service's loopback listener for the native-messaging host: bound on
// 127.0.0.1, announced with a fresh token in browser-bridge.json (0600),
// one extension session per accepted connection.
#pragma once

#include "core/links/browser_bridge/bridge_state.h"

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace mirvane::core {

// Refreshes the native host's installation once per process (its outcome
// ignored); starts the listener on the process-wide runtime once browser
// use through the user's browser is turned on (the automation policy),
// at this call or a later one. Once started, later calls do nothing.
void browser_bridge_start();

// Binds, writes browser-bridge.json and accepts until the runtime ends, at
// most 16 connections at once, 8 of them before their token (5 s and 8 KiB
// for the token line). A
// failure before accepting is reported on standard error ("mirvane: browser
// bridge failed: ...") and ends the task.
boost::asio::awaitable<void> browser_bridge_listen(std::shared_ptr<BridgeState> state);

}  // namespace mirvane::core
