// The app service's agent methods as the command line and other devices
// call them ("agents.list", "agents.models", "agents.config_get",
// "agents.test", "agents.delete", "agents.launch_set"), answered with this
// computer's own implementation.
// The device-method dispatcher hands the parameters over and sends back the
// reply or the error.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <string>
#include <string_view>

namespace mirvane::core {

// Runs one of them (blocking: call it on a worker). Replies: the agent
// daemon's list (with each agent's newest version under
// {"check_updates": true}); the models array; the snapshot object; {"elapsed_ms": n};
// null; null. Apart from the list, a missing or non-text "agent" fails with
// "missing parameter `agent`".
base::Result<base::codec::Value> agent_settings_method(std::string_view method,
                                                       const base::codec::Value& params);

// The same methods, and "agents.reload_env", run on the paired device
// `device` (blocking): the list by that device's agent daemon, the others
// by its app service, whose reply or error is the answer. A device that
// cannot reload the environment itself has its daemon reload it
// ("env.reload"). A "device" member of the params is not passed on.
base::Result<base::codec::Value> agent_settings_device_method(const std::string& device, std::string_view method,
                                                              base::codec::Value params);

}  // namespace mirvane::core
