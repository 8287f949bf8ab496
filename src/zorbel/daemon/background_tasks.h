// The daemon's background tasks: the maintenance sweep (at start, then every
// 30 s: session sweep, then expiry of finished executions) and the parent
// watch (every 2 s; when the parent has gone, one line on standard error and
// the shutdown fired).
#pragma once

#include "zorbel/daemon/daemon_state.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>

namespace zorbel {

boost::asio::awaitable<void> daemon_maintenance_task(std::shared_ptr<DaemonState> state,
                                                     std::chrono::milliseconds period =
                                                         std::chrono::seconds(30));

boost::asio::awaitable<void> daemon_parent_watch(std::shared_ptr<DaemonState> state,
                                                 uint32_t parent_pid,
                                                 std::chrono::milliseconds period =
                                                     std::chrono::seconds(2));

// Waits for the shutdown signal, then stops the running executions.
boost::asio::awaitable<void> daemon_shutdown_wait(std::shared_ptr<DaemonState> state);

}  // namespace zorbel
