// The app service's agent settings methods as another device calls them
// ("agents.config_get", "agents.test", "agents.delete",
// "agents.launch_set"), answered with this computer's own implementation.
// The device-method dispatcher hands the parameters over and sends back the
// reply or the error.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <string_view>

namespace mirvane::core {

// Whether `method` is one of the four.
bool is_agent_settings_method(std::string_view method);

// Runs one of them (blocking: call it on a worker). Replies: the snapshot
// object; {"elapsed_ms": n}; null; null. A missing or non-text "agent" fails
// with "missing parameter `agent`".
base::Result<base::codec::Value> agent_settings_method(std::string_view method,
                                                       const base::codec::Value& params);

}  // namespace mirvane::core
