// Serves every request of the control listener but `shutdown`: the one place
// where a command's route is mapped to the code that serves it.
#pragma once

#include "base/result.h"
#include "core/links/control_socket/control_protocol.h"
#include "core/links/inbox/hub_queue.h"
#include "core/serve/control/command_table.h"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace mirvane::core {

// The reply text of a successful command, or its error. `row` is
// `request.cmd`'s (core/serve/control/command_table.h), whose refusal of a
// thread that may never send it the listener has already answered, as it
// answers `shutdown`. `caller` is who sent it (the verified agent thread,
// else the envelope's claim).
boost::asio::awaitable<base::Result<std::string>> handle_command(const CommandRow& row, ControlRequest request,
                                                                 HubCaller caller);

}  // namespace mirvane::core
