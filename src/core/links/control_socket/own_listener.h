// The control listener this process runs, if any (only the service runs
// one): its clients in this same process call it directly.
//
// Thread-safe: a process-wide slot under a mutex.
#pragma once

#include "core/links/control_socket/control_protocol.h"
#include "core/links/control_socket/hub_caller.h"
#include "core/links/control_socket/local_listener.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>

namespace mirvane::core {

// Serves one request whose caller is already known (for the endpoints that
// know their caller by where a request arrives).
using KnownServe = std::function<boost::asio::awaitable<LocalReply>(ControlRequest, HubCaller)>;

// Holds `listener` as this process's control listener, which serves known
// callers with `serve`.
void own_listener_set(LocalListener listener, KnownServe serve);
// Takes the listener out (none when none was held); its `serve` goes too.
std::optional<LocalListener> own_listener_take();
// The running listener's own endpoint, if any.
std::optional<ControlSocket> control_listener_endpoint();
// How the running listener serves a known caller; empty while none runs.
KnownServe own_listener_serve();

}  // namespace mirvane::core
