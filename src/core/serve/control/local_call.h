// Runs one service method of this device for a `call` without a device:
// the file operations on the blocking pool, the agent settings methods on a
// worker, everything else through the hub. A method of this service whose
// subsystem this build lacks answers "`<method>` is not available in this
// build yet"; a name the service does not know, "unknown method '<method>'".
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/inbox/hub_calls.h"
#include "core/links/inbox/hub_queue.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// A method name this device's service serves, landed here or not.
bool is_device_method(std::string_view method);
// The eight file operations ("fs.ls", "fs.rm", ...).
bool is_fs_method(std::string_view method);

// "unknown method '<method>'": the answer to a name this service does not
// serve, whatever family it seems to belong to.
std::string unknown_method(std::string_view method);


boost::asio::awaitable<base::Result<base::codec::Value>> call_local(std::string method,
                                                                    base::codec::Value params,
                                                                    HubCaller caller);

}  // namespace mirvane::core
