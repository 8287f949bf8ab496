// Test support: service calls that do nothing, for fakes that answer only
// the calls a test is about.
#pragma once

#include "desktop/settings/settings.h"

namespace mirvane::desktop {

struct SettingsCallsStub : SettingsCalls {
  void device_state(std::function<void(base::Result<DeviceServiceState>)>) override {}
  void save_port(std::optional<uint16_t>, std::function<void(base::Status)>) override {}
  void login_start(std::function<void(base::Result<bool>)>) override {}
  void set_login_start(bool, std::function<void(base::Status)>) override {}
  void run_in_background(std::function<void(bool)>) override {}
  void set_run_in_background(bool, std::function<void(base::Status)>) override {}
  void connectors_overview(const Device&, std::function<void(base::Result<core::pelluro::Overview>)>) override {}
  void connectors_config(const Device&, std::function<void(base::Result<core::pelluro::PublicConfig>)>) override {}
  void jovix_overview(const Device&, std::function<void(base::Result<core::jovix::Overview>)>) override {}
  void jovix_set_enabled(bool, const Device&, std::function<void(base::Result<core::jovix::PublicConfig>)>) override {}
  void jovix_create_link(const std::string&, const Device&,
                         std::function<void(base::Result<core::jovix::StartLink>)>) override {}
};

}  // namespace mirvane::desktop
