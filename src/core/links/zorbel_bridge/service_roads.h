// The roads to services this library cannot reach itself: this device's
// services other than the agent daemon (the sync listener, the terminal
// daemon, the browser host), and every service of another device (over
// SSH, a paired device or the account's relay). Their starters live in
// folders above this one, so the program's start-up installs them
// (core/links/setup/links_init.h) before any link opens; until then
// local_service_address and open_device_service answer an error naming the
// service.
#pragma once

#include "base/result.h"
#include "core/links/zorbel_bridge/local_service.h"

#include <boost/asio/awaitable.hpp>

#include <optional>

#include <string>
#include <type_traits>

namespace mirvane::core {

struct ServiceRoads {
  // The ws:// address of this device's service `name` ("mirvane",
  // "mirvane.pty", "mirvane.browser"), started when it is not running;
  // "unknown Mirvane service" for any other name.
  boost::asio::awaitable<base::Result<std::string>> (*local_address)(std::string name) = nullptr;
  // Service `name` of `device`: over SSH, a paired device or the relay.
  boost::asio::awaitable<base::Result<ServiceLink>> (*device_open)(std::string device,
                                                                  std::string name) = nullptr;
  // The name shown for a device that is not an SSH server: the account's
  // relay device or the paired device (its alias, else its name) with that
  // id; none when neither knows it. Called from any thread.
  std::optional<std::string> (*device_name)(const std::string& device) = nullptr;
  // Whether the device lists say `device` (an account or paired device)
  // can be called now, over the relay or its direct link. Called from any
  // thread.
  bool (*device_listed_reachable)(const std::string& device) = nullptr;
};
static_assert(std::is_trivially_destructible_v<ServiceRoads>);  // held in statics: no destructor runs at exit

// Installs the roads for the whole process; safe from any thread, and again
// with the same roads (a test program's set-up).
void service_roads_install(ServiceRoads roads);

}  // namespace mirvane::core
