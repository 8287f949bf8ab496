// Test support for Settings on a real service: its calls as the desktop
// makes them, run inline in the test's thread, with the login entry under
// `root`.
#pragma once

#include "desktop/settings/service_settings_calls.h"
#include "service_call.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace mirvane::testing {

// The calls going through `transport`.
inline std::shared_ptr<desktop::ServiceSettingsCalls> inline_settings_calls(desktop::ServiceTransport transport,
                                                                            const std::filesystem::path& root) {
  return std::make_shared<desktop::ServiceSettingsCalls>(
      std::move(transport), [](std::function<void()> job) { job(); }, [](std::function<void()> f) { f(); },
      root / "autostart" / "mirvane-desktop.desktop", "/usr/bin/mirvane");
}

// The calls reaching the service of the homes `env` names.
inline std::shared_ptr<desktop::ServiceSettingsCalls> inline_settings_calls(const ChildEnv& env,
                                                                            const std::filesystem::path& root) {
  return inline_settings_calls(
      [env](std::string_view method, const base::codec::Value& params) {
        return service_call_as(env, std::string(method), params);
      },
      root);
}

}  // namespace mirvane::testing
