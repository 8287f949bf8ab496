/*
 * Wraps the automation, browser and computer permission calls to a device, each made through the
 * DeviceRpc passed in, so callers can swap the transport. Requests are small JSON objects, and
 * replies go back undecoded except for the policy in load_automation_state.
 */
#include "desktop/service/automation_requests.h"

#include "base/codec/codec.h"
#include "core/links/control_socket/control_client.h"

namespace mirvane::desktop {

namespace codec = base::codec;

namespace {

// Builds a one-member object, such as {"request":false}.
codec::Value object_with(std::string_view key, bool value) {
  codec::Value v = codec::Value::object();
  v.set(std::string(key), codec::Value(value));
  return v;
}

}  // namespace

DeviceRpc device_rpc_default() {
  return [](const std::optional<std::string>& device, std::string_view method, const codec::Value& params) {
    return core::device_rpc_call(device, method, params, std::nullopt);
  };
}

base::Result<codec::Value> enable_browser_use(const DeviceRpc& rpc, const std::optional<std::string>& device) {
  return rpc(device, "automation.config", object_with("browser_use_enabled", true));
}

// Makes the three calls in turn and keeps each result apart, so a failed config call does not stop
// the browser or permission calls.
AutomationState load_automation_state(const DeviceRpc& rpc, const std::optional<std::string>& device) {
  auto config = rpc(device, "automation.config", codec::Value::object());
  // policy holds an error both when the call fails and when its reply does not decode as a Policy.
  base::Result<core::Policy> policy =
      config.ok() ? codec::from_value<core::Policy>(std::move(config).value())
                  : base::Result<core::Policy>(std::move(config).error());
  auto browser = rpc(device, "browser.status", codec::Value::object());
  auto permissions = rpc(device, "computer.permissions", object_with("request", false));
  return AutomationState{std::move(policy), std::move(browser), std::move(permissions)};
}

// Passes settings on as given, without checking its members.
base::Result<codec::Value> save_automation_settings(const DeviceRpc& rpc, const std::optional<std::string>& device,
                                                    const codec::Value& settings) {
  return rpc(device, "automation.config", settings);
}

base::Result<codec::Value> computer_use_permissions(const DeviceRpc& rpc, const std::optional<std::string>& device,
                                                    bool request) {
  return rpc(device, "computer.permissions", object_with("request", request));
}

}  // namespace mirvane::desktop
