// The desktop's requests about browser and computer use on a device (none:
// this computer's own service), each a blocking call made through
// `device_rpc_call`. Run them on the blocking pool (run_blocking), never on
// the UI thread.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/policy/policy.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// One method call on a device's service.
using DeviceRpc = std::function<base::Result<base::codec::Value>(
    const std::optional<std::string>& device, std::string_view method, const base::codec::Value& params)>;

// `device_rpc_call` as the user.
DeviceRpc device_rpc_default();

// "automation.config" {browser_use_enabled: true}.
base::Result<base::codec::Value> enable_browser_use(const DeviceRpc& rpc, const std::optional<std::string>& device);

// The three parts of the automation page, each with its own outcome.
struct AutomationState {
  base::Result<core::Policy> policy;
  base::Result<base::codec::Value> browser;
  base::Result<base::codec::Value> permissions;
};
// "automation.config" {} read as the policy, then "browser.status" {}, then
// "computer.permissions" {request: false}, whatever the earlier ones gave.
AutomationState load_automation_state(const DeviceRpc& rpc, const std::optional<std::string>& device);

// "automation.config" with the caller's object as it is.
base::Result<base::codec::Value> save_automation_settings(const DeviceRpc& rpc,
                                                          const std::optional<std::string>& device,
                                                          const base::codec::Value& settings);

// "computer.permissions" {request}.
base::Result<base::codec::Value> computer_use_permissions(const DeviceRpc& rpc,
                                                          const std::optional<std::string>& device, bool request);

}  // namespace mirvane::desktop
