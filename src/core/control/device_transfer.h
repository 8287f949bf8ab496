// `send` and `fetch`: copying a file to or from another device, once the
// transfer is authorized for the caller.
#pragma once

#include "base/result.h"
#include "core/control/control_protocol.h"
#include "core/control/device_list.h"
#include "core/hub/hub_queue.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

boost::asio::awaitable<base::Result<std::string>> device_transfer(std::vector<Device> devices,
                                                                  ControlCommand command,
                                                                  HubCaller caller);

// The access of thread `id` in the hub, none when there is no such thread.
boost::asio::awaitable<std::optional<std::string>> hub_thread_access(uint64_t id);

// Whether `caller` may move files between devices: allowed, refused with a
// text, or the user at the window must approve (`action` is the command to
// show there). Blocking when it asks the window.
boost::asio::awaitable<base::Status> authorize_transfer(const HubCaller& caller, std::string device,
                                                        const ControlCommand& action);

}  // namespace mirvane::core
