// The ports this service and its headless browser listen on: a page tunnel
// from another device may reach the development servers of this computer,
// never these.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>

namespace mirvane::core {

// True when this process or the headless browser's process tree holds a
// listening TCP socket on `port`. Runs its look-up (/proc) on the blocking
// pool; a look-up that is lost counts as the service's own (refused).
boost::asio::awaitable<bool> is_own_listening_port(uint16_t port);

}  // namespace mirvane::core
