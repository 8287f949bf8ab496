// One `call` to this machine's service, addressed to this machine or, with a
// device name, to that device (the service relays it).
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

base::Result<base::codec::Value> device_call(const std::optional<std::string>& device,
                                             std::string_view method, const base::codec::Value& params);

}  // namespace mirvane::core
