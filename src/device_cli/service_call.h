// One request from a command-line or MCP-server process to the background
// service: this machine's, or the one of a named device, which the local
// service reaches for us.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// The device a command acts on: none for this machine. Passed on exactly as
// the caller gave it.
using TargetDevice = std::optional<std::string>;

// Sends `method` with `params` and waits for the reply, parsed as one JSON
// value. Fails with the control client's errors (no service, unreadable
// reply) or the service's own error text.
base::Result<base::codec::Value> device_call(const TargetDevice& device, std::string_view method,
                                             const base::codec::Value& params);

// An object value built in the order the members are given.
base::codec::Value json_object(std::initializer_list<std::pair<std::string_view, base::codec::Value>> members);

}  // namespace mirvane::core
