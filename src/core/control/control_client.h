// The client side of the local control protocol, for short-lived command
// processes: read the service's endpoint, send one request, read one reply.
// Blocking, with time limits.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/control/control_protocol.h"

#include <chrono>
#include <optional>
#include <string>

namespace mirvane::core {

// The service's control endpoint: inside the service its own listener
// ("Waiting for the Mirvane background service" while none is published),
// elsewhere `cli.json` ("Mirvane is not running here; open the app, or run
// `mirvane serve`" when it is missing or unreadable).
base::Result<ControlSocket> control_endpoint_read();

// Sends one request line and reads the reply line.
base::Result<ControlReply> control_exchange(const ControlSocket& to, std::string_view line,
                                            std::chrono::milliseconds limit);

// `desktop` with `method` and `params`: the result as JSON, or the service's
// error.
base::Result<base::codec::Value> local_service_call(std::string_view method,
                                                    const base::codec::Value& params);
// `call` for this machine's service.
base::Result<base::codec::Value> device_rpc_call(std::string_view method,
                                                 const base::codec::Value& params);

// Sends `close_window` to the desktop window's listener (window.json);
// fails with "no Mirvane window is listening" without one.
base::Status window_close_send();

// Delivers `shutdown` and, without a known process id, waits up to 10
// seconds for the service to let go (cli.json changes or engine.lock is
// free). Without an id it asks `hello` for one, then engine.pid.
base::Status service_shutdown_and_wait(const ControlSocket& endpoint, std::optional<uint32_t> pid);

}  // namespace mirvane::core
