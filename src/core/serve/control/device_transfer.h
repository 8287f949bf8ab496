// `send` and `fetch`: copying a file to or from another device, once the
// transfer is authorized for the caller.
#pragma once

#include "base/result.h"
#include "core/links/control_socket/control_protocol.h"
#include "core/links/fs_ops/fs_ops.h"
#include "core/links/inbox/hub_queue.h"
#include "core/links/remote/device_list.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// One method call on a service of another device: the device id, the
// service ("zorbel", "mirvane"), the method and its params.
using DeviceServiceCall = std::function<boost::asio::awaitable<base::Result<base::codec::Value>>(
    std::string device, std::string service, std::string method, base::codec::Value params)>;
// Through the device's shared client of the agent runtime bridge.
DeviceServiceCall device_service_call_bridge();

// `call`, given at most `limit`: "timed out" after that.
boost::asio::awaitable<base::Result<base::codec::Value>> device_call_within(
    const DeviceServiceCall& call, std::string device, std::string service, std::string method,
    base::codec::Value params, std::chrono::steady_clock::duration limit);

// How long a file method of the other device may take.
inline constexpr std::chrono::seconds kTransferLimit{600};

// `send` copies the file `local` to `remote` on the device through its agent
// daemon's `fs.write`; `fetch` reads `remote` there with `fs.read` and
// writes it to `local` in one step. Both are authorized for `caller` first.
boost::asio::awaitable<base::Result<std::string>> device_transfer(
    std::vector<Device> devices, ControlCommand command, HubCaller caller,
    DeviceServiceCall call = device_service_call_bridge());
// The copy itself, once `device` was found and the transfer authorized. The
// local file is read or written for `local` (a thread's scope, or the
// user's), as the file operations judge it.
boost::asio::awaitable<base::Result<std::string>> device_transfer_copy(
    const Device& device, const ControlCommand& command, const DeviceServiceCall& call,
    const FsCaller& local = FsCaller::user);

// The access of thread `id` in the hub, none when there is no such thread.
boost::asio::awaitable<std::optional<std::string>> hub_thread_access(uint64_t id);

// Whether `caller` may move files between devices: allowed, refused with a
// text, or the user at the window must approve (`action` is the command to
// show there). Blocking when it asks the window.
boost::asio::awaitable<base::Status> authorize_transfer(const HubCaller& caller, std::string device,
                                                        const ControlCommand& action);

}  // namespace mirvane::core
