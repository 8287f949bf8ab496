/*
 * Decides whether a file transfer to or from a named device may go ahead. device_transfer finds
 * the device, checks that it accepts files, then waits for authorize_transfer, which asks the hub
 * for the calling thread's access and, unless that settles it, asks at the desktop window. Each
 * step can end the request with its own error.
 */
#include "core/control/device_transfer.h"

#include "core/control/window_endpoint.h"
#include "core/control/local_call.h"
#include "core/hub/caller_gate.h"
#include "core/rt.h"

#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace mirvane::core {

namespace asio = boost::asio;
namespace codec = base::codec;

// None also covers a hub that does not take the request, a reply channel closed without an answer,
// an error reply and a value that is not a string.
asio::awaitable<std::optional<std::string>> hub_thread_access(uint64_t id) {
  auto [tx, rx] = base::make_oneshot<HubReply>();
  codec::Value params = codec::Value::object();
  params.set("id", id);
  if (!sync_hub_request("caller.access", std::move(params), std::move(tx))) co_return std::nullopt;
  auto reply = co_await rx.async_receive(asio::use_awaitable);
  if (!reply) co_return std::nullopt;
  auto* v = std::get_if<codec::Value>(&*reply);
  if (!v || !v->is_string()) co_return std::nullopt;
  co_return v->as_string();
}

asio::awaitable<base::Status> authorize_transfer(const HubCaller& caller, std::string device,
                                                 const ControlCommand& action) {
  // A caller without a thread goes straight to the window, and so does one whose access the hub
  // cannot give.
  if (caller.thread) {
    auto access = co_await hub_thread_access(*caller.thread);
    if (access && access_rank(*access) == 0) co_return base::make_error("this thread is read only");
    // Only a thread the listener verified is trusted beyond the user: a
    // claimed thread may narrow what the caller gets, never widen it.
    if (caller.verified && access && access_rank(*access) >= access_rank("edit"))
      co_return base::ok_status();
  }
  // The job gets its own copies of the id, the device name and the command, so it does not depend
  // on the references passed to this coroutine.
  const std::optional<uint64_t> thread = caller.thread;
  auto job = rt_spawn([thread, device = std::move(device), action] {
    return authorize_on_window(thread, device, action);
  });
  // Awaiting the job suspends this coroutine instead of holding its thread while the window is
  // asked.
  auto done = co_await job.async_wait(asio::use_awaitable);
  if (!done) co_return base::make_error("Mirvane is closing");
  co_return std::move(*done);
}

// The parameters are taken by value so that they live in the coroutine's frame; authorize_transfer
// holds references to the caller and command across its own suspensions.
asio::awaitable<base::Result<std::string>> device_transfer(std::vector<Device> devices,
                                                           ControlCommand command, HubCaller caller) {
  auto found = find_device_by_name(devices, command.text("device"));
  if (!found.ok()) co_return std::move(found).error();
  const Device device = std::move(found).value();
  // Checked before authorization, so nobody is asked to approve a transfer to a device that cannot
  // take part.
  if (!device_accepts_files(device))
    co_return base::make_error(
        "{} cannot be reached now: it must be online, with \u201cShare this machine\u201d on in its "
        "Settings \u2192 Devices",
        device.name);
  auto allowed = co_await authorize_transfer(caller, device.name, command);
  if (!allowed.ok()) co_return std::move(allowed).error();
  // The file methods of other devices' agent daemons are reached through
  // the agent runtime bridge, which this build does not link yet.
  co_return base::Error(method_not_available(command.cmd));
}

}  // namespace mirvane::core
