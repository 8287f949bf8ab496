// Requests to the connector service (accounts at other online services),
// shared by `mirvane connectors` and the MCP server's connector tools. No
// device means this machine. Optional texts are left out when absent or
// empty, optional numbers when absent; the answer, or the error of the
// call, comes back unchanged.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::core {

using OptText = std::optional<std::string>;
using OptCount = std::optional<uint64_t>;

base::Result<base::codec::Value> connector_ops_list(const OptText& device);
base::Result<base::codec::Value> connector_ops_connect(const OptText& device, const std::string& connector,
                                                       const OptText& connection_id);
base::Result<base::codec::Value> connector_ops_wait(const OptText& device, const std::string& session_id,
                                                    const OptText& connector, OptCount timeout_secs);
base::Result<base::codec::Value> connector_ops_access(const OptText& device, const std::string& connection_id);
base::Result<base::codec::Value> connector_ops_search_tools(const OptText& device, const OptText& query,
                                                            const OptText& connector, OptCount limit,
                                                            OptCount offset);
base::Result<base::codec::Value> connector_ops_describe_tool(const OptText& device, const std::string& name,
                                                             const OptText& connection_id);
base::Result<base::codec::Value> connector_ops_call(const OptText& device, const std::string& name,
                                                    base::codec::Value arguments, const OptText& connection_id,
                                                    bool write);

}  // namespace mirvane::core
