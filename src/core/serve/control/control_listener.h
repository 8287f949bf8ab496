// The service's local control listener: a unix socket in the app home
// (`cli.sock`), one request line and one reply per connection, announced
// with a fresh token in `cli.json` (0600). Every request is judged after its
// caller is known (control_caller); one whose caller cannot be traced is
// refused. It answers `shutdown` itself (the user's alone), forwards
// `desktop` requests to the hub's desktop-request channel and `call`
// requests to the hub queue.
#pragma once

#include "core/links/control_socket/control_protocol.h"
#include "core/links/control_socket/local_listener.h"
#include "core/links/inbox/hub_calls.h"
#include "core/links/inbox/hub_queue.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>

namespace mirvane::core {

// Listens on `cli.sock` in the app home, starts accepting on the
// process-wide runtime and publishes `cli.json` (5 attempts, 50 ms apart;
// on failure "the device command is unavailable: …" and no file). Failures
// are reported and leave the service running without the listener.
void control_listener_start();
// Stops accepting and removes `cli.json` while it still names this
// listener.
void control_listener_stop();
// The running listener's own endpoint: control_listener_endpoint
// (core/links/control_socket/own_listener.h).

// Serves one request from a caller already known (`shutdown` is refused to
// any caller with a thread). For the endpoints that know their caller by
// where a request arrives.
boost::asio::awaitable<LocalReply> control_serve_known(ControlRequest req, HubCaller caller);

}  // namespace mirvane::core
