// Requests about a device's agents and usage, shared by `mirvane agents` /
// `mirvane usage` and the MCP server. No device means this machine. The
// answer, or the error of the call, comes back unchanged.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <optional>
#include <string>

namespace mirvane::core {

using Device = std::optional<std::string>;

base::Result<base::codec::Value> agent_ops_list(const Device& device);
base::Result<base::codec::Value> agent_ops_models(const Device& device, const std::string& agent);
base::Result<base::codec::Value> agent_ops_test(const Device& device, const std::string& agent);
// `usage.snapshot` with the enabled agents this computer's settings name for
// the device (this computer's own list when the device has none); `fold`
// asks for the events summed per quarter hour, for callers that show
// figures rather than single replies.
base::Result<base::codec::Value> usage_ops_snapshot(const Device& device, bool force, bool fold);

}  // namespace mirvane::core
