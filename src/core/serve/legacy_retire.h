// Retiring the agent daemon of an older headless install once its
// configuration has moved into the service.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>

namespace mirvane::core {

// Each round, within 5 seconds: reads `port`, `token` and `pid` from the
// daemon.json of `home` and asks the daemon for `daemon.status`. When the
// reply names the same process, is not managed by a service manager, names
// the same home and reports nothing busy, asks it for `daemon.shutdown`.
// A busy daemon is asked again 30 seconds later. Any error or time-out ends
// the task without a message.
boost::asio::awaitable<void> legacy_daemon_retire_task(std::filesystem::path home);

// Starts it detached on the process-wide runtime.
void legacy_daemon_retire_start(std::filesystem::path home);

}  // namespace mirvane::core
