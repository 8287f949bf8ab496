// The computer-use device methods on a system without computer use (it
// needs macOS): `computer.permissions` reports it unsupported,
// `computer.call` is refused, `computer.stop` and `computer.reset` have
// nothing to stop.
#pragma once

#include "base/codec/value.h"
#include "core/links/inbox/hub_queue.h"

#include <optional>
#include <string_view>

namespace mirvane::core {

// The reply of a `computer.*` method; nothing for any other method.
std::optional<HubReply> computer_method(std::string_view method, const base::codec::Value& params);

}  // namespace mirvane::core
