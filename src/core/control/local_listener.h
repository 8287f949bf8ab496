// The loopback listener both control endpoints share (the service's
// `cli.json`, the desktop window's `window.json`): one request line and one
// reply line per connection, the token checked in constant time, a bound on
// the line and on the time it may take to arrive.
#pragma once

#include "base/result.h"
#include "core/control/control_protocol.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace mirvane::core {

// How long a connection may take to deliver its request line (and to take
// its reply).
inline constexpr std::chrono::seconds kControlReadLimit{30};

// What a listener answers to one readable request with the right token.
struct LocalReply {
  bool ok = false;
  std::string text;
  // Runs once the reply has been written (or failed to be).
  std::function<void()> after;
};
// `peer_port` is the caller's side of the connection, `local_port` the
// listener's.
using LocalServe = std::function<boost::asio::awaitable<LocalReply>(
    ControlRequest request, uint16_t peer_port, uint16_t local_port)>;

struct LocalListener {
  ControlSocket socket;
  std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor;
};

// What a failed opening says, step by step; an empty text leaves the
// system's error bare.
struct LocalListenerTexts {
  std::string bind;
  std::string address;
  std::string publish;
};

// Binds 127.0.0.1 on a port the system picks, starts accepting on the
// process-wide runtime with a fresh token, and publishes `endpoint_file`
// (0600; 5 attempts 50 ms apart, none left behind on failure).
base::Result<LocalListener> local_listener_open(const std::filesystem::path& endpoint_file,
                                                LocalServe serve, const LocalListenerTexts& texts = {});
// Stops accepting and removes `endpoint_file` while it still names `l`.
void local_listener_close(const LocalListener& l, const std::filesystem::path& endpoint_file);

}  // namespace mirvane::core
