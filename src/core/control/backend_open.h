// `desktop` "backend.open": the loopback WebSocket address of one of the
// four backend services of this device. Blocking (it may start the agent
// daemon): call it where blocking is allowed.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

namespace mirvane::core {

base::Result<base::codec::Value> backend_open(const base::codec::Value& params);

// The `service` named by backend.open's params, or empty.
std::string backend_open_service(const base::codec::Value& params);

}  // namespace mirvane::core
