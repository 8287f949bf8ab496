// Serves every request of the control listener but `shutdown`: the one place
// where a command kind is mapped to the code that serves it.
#pragma once

#include "base/result.h"
#include "core/links/control_socket/control_protocol.h"
#include "core/links/inbox/hub_queue.h"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace mirvane::core {

// The reply text of a successful command, or its error. `caller` is who
// sent it (the verified agent thread, else the envelope's claim).
boost::asio::awaitable<base::Result<std::string>> handle_command(ControlRequest request,
                                                                 HubCaller caller);

}  // namespace mirvane::core
