// The body of the background service: brings up the hub and the service's
// listeners in a fixed order, publishes core.json, waits for a stop cause.
#pragma once

#include "core/model/rt/local_loop.h"
#include "platform/keep_awake.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace mirvane::core {

// Runs on `loop` (the service's main thread). 0 after a stop, 1 when the
// hub could not be loaded or the local services could not be published.
boost::asio::awaitable<int> serve_main(LocalLoop& loop);

// Keeps the system awake while this device's agent work runs and for 5
// seconds after it went idle; rechecks every 10 seconds and at every
// revision change. Started on `loop`; releases its request when dropped.
void keep_awake_task_start(LocalLoop& loop, std::shared_ptr<platform::KeepAwake> awake,
                           std::function<std::optional<bool>()> idle_probe);

}  // namespace mirvane::core
