// Opening a WebSocket link to one of the app's named services: the agent
// daemon ("zorbel"), the device methods of the sync listener ("mirvane"),
// the terminal daemon ("mirvane.pty") and the browser host
// ("mirvane.browser"), on this computer or on another device.
//
// In the desktop window process the background service is asked for the
// address ("backend.open"); elsewhere the agent daemon is found, or
// started, here, and this computer's other services and other devices are
// reached through the roads the program installs (service_roads.h).
// Addresses carry their service's token: none is ever logged.
#pragma once

#include "base/result.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <memory>
#include <optional>
#include <string>

namespace mirvane::core {

// An open WebSocket client connection to an app service, owned by its
// user; dropping it closes the connection. Its operations run on `ex`.
struct ServiceLink {
  boost::asio::strand<boost::asio::any_io_executor> ex;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws;
  // What the connection runs through and ends with it (the `ssh` process of
  // a tunnel); none for a direct connection.
  std::shared_ptr<void> carrier;
};

// The loopback address of this computer's service `name`, starting the
// service when it does not run yet; "unknown Mirvane service" for any other
// name (names compare byte for byte).
boost::asio::awaitable<base::Result<std::string>> local_service_address(std::string name);

// Opens service `name` on `device` (none: this computer).
boost::asio::awaitable<base::Result<ServiceLink>> local_service_connect(std::string name,
                                                                        std::optional<std::string> device);

// The name shown to users for `device`: an SSH server's configured name,
// the name of the account's relay device or of the paired device with that
// id; the id itself when none of them knows it. Never fails.
std::string device_display_name(const std::string& device);

// Whether the account's or the paired devices' list says `device` can be
// called now, over the relay or its direct link; false before the roads
// are installed. Never fails.
bool device_listed_reachable(const std::string& device);

// The road to another device's service `name`.
boost::asio::awaitable<base::Result<ServiceLink>> open_device_service(std::string device, std::string name);

// A WebSocket client connection to a "ws://127.0.0.1:<port>/<target>"
// address, with no extra request headers; the error names no address.
boost::asio::awaitable<base::Result<ServiceLink>> service_link_open(std::string address);

}  // namespace mirvane::core
