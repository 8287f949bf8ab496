// The description of this machine: `machine.info`'s reply and the record a
// hub link sends in its greeting.
#pragma once

#include "base/result.h"
#include "zorbel/config.h"
#include "zorbel/calls/request_origin.h"
#include "zorbel/protocol/agent_info.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace zorbel {

// The trimmed output of `hostname`, or "unknown" when it cannot run, prints
// something that is not UTF-8, or prints nothing.
std::string system_hostname();

// A descriptive computer name and a hardware model: none on this platform.
std::optional<std::string> system_computer_name();
std::optional<std::string> system_model();

// The record for `origin`: ids and names from `config`, the platform, the
// library version and protocol, the agent catalogue (no update checks), the
// tools the caller may see, the user's home, the start time and the host
// product. Fails only when the agent catalogue fails.
boost::asio::awaitable<mirvane::base::Result<MachineInfo>> machine_info_build(
    Config config, RequestOrigin origin);

}  // namespace zorbel
