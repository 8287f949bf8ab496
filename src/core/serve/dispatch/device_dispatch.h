// The one entry point of this device's service methods, for requests of
// other devices (the sync listener) and for local `call`s (the control
// listener): it routes a method name to the hub, a method family, the file
// operations, the device's own methods or the sync handlers, in that order,
// and gives back the JSON result or the error.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/inbox/hub_calls.h"
#include "core/links/inbox/hub_queue.h"
#include "core/serve/dispatch/carried_caller.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace mirvane::core {

// Who reached the dispatcher. Another device comes through one of the sync
// listener's carriers and is kept off this machine's credential files; it
// may make the call for one of its threads (carried_caller.h), judged by
// the method table for that thread. A local client may be an agent thread,
// judged by the hub.
struct DeviceCaller {
  bool from_device = false;
  HubCaller hub;
  // For another device's call, the thread there it is made for; taken
  // out of the params before the call is served.
  std::optional<CarriedCaller> carried;
};

boost::asio::awaitable<base::Result<base::codec::Value>> handle_device_method(
    std::string method, base::codec::Value params, DeviceCaller caller);
// The same answer as compact JSON text (codec::to_json of the value), for
// routes that send text: a method that writes its own text (the usage
// snapshot, a transcript chunk) is never made into a value tree.
boost::asio::awaitable<base::Result<std::string>> handle_device_method_json(
    std::string method, base::codec::Value params, DeviceCaller caller);

// Makes the sync listener (core/links/listen/sync_listener.h) answer every
// carrier's requests with handle_device_method, as another device's.
void device_dispatch_serve_sync();

// The text of `action`, else of `tool`, when it is a string.
std::optional<std::string> action_param(const base::codec::Value& params);

// "claude" 0, "codex" 1, "acp" 2, "cursor" 3, "pi" 4; none otherwise.
std::optional<int> agent_protocol_kind(std::string_view name);


}  // namespace mirvane::core
