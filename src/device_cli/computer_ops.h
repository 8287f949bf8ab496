// Requests of computer use, shared by `mirvane computer` and the MCP
// server. No device means this machine; an absent session is "default".
// The answer, or the error of the call, comes back unchanged.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <optional>
#include <string>

namespace mirvane::core {

using Session = std::optional<std::string>;

base::Result<base::codec::Value> computer_ops_call(const std::optional<std::string>& device,
                                                   const std::string& action, base::codec::Value args,
                                                   const Session& session, bool include_images);
base::Result<base::codec::Value> computer_ops_permissions(const std::optional<std::string>& device,
                                                          bool request);
base::Result<base::codec::Value> computer_ops_stop(const std::optional<std::string>& device,
                                                   const Session& session);
base::Result<base::codec::Value> computer_ops_reset(const std::optional<std::string>& device,
                                                    const Session& session);

// The params of each request, in their key order.
base::codec::Value computer_call_params(const std::string& action, base::codec::Value args,
                                        const Session& session, bool include_images);
base::codec::Value session_params(const Session& session);

}  // namespace mirvane::core
