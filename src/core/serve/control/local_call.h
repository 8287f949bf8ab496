// Runs one service method of this device for a `call` without a device,
// through the method table (core/links/inbox/method_table.h): a name
// with no row answers "unknown method '<method>'"; an agent thread calls
// only the rows open to its level.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/inbox/hub_calls.h"
#include "core/links/inbox/hub_queue.h"
#include "core/links/inbox/method_table.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

boost::asio::awaitable<base::Result<base::codec::Value>> call_local(std::string method,
                                                                    base::codec::Value params,
                                                                    HubCaller caller);
// The same answer as compact JSON text (handle_device_method_json).
boost::asio::awaitable<base::Result<std::string>> call_local_json(std::string method,
                                                                  base::codec::Value params,
                                                                  HubCaller caller);

}  // namespace mirvane::core
