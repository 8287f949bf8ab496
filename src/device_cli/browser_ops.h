// Requests of browser use and of the automation settings, shared by
// `mirvane browser` and the MCP server. No device means this machine; an
// absent mode is "auto", an absent session "default". The answer, or the
// error of the call, comes back unchanged.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

using BrowserDevice = std::optional<std::string>;

base::codec::Value browser_call_params(const std::string& action, base::codec::Value args,
                                       const std::optional<std::string>& mode,
                                       const std::optional<std::string>& session, bool include_images);

base::Result<base::codec::Value> browser_ops_call(const BrowserDevice& device, const std::string& action,
                                                  base::codec::Value args, const std::optional<std::string>& mode,
                                                  const std::optional<std::string>& session, bool include_images);
base::Result<base::codec::Value> browser_ops_install_host(const BrowserDevice& device,
                                                          std::vector<std::string> extension_ids);
base::Result<base::codec::Value> browser_ops_stop(const BrowserDevice& device,
                                                  const std::optional<std::string>& session);
base::Result<base::codec::Value> browser_ops_status(const BrowserDevice& device);
// The settings patch goes as it is.
base::Result<base::codec::Value> automation_ops_config(const BrowserDevice& device, base::codec::Value params);

}  // namespace mirvane::core
