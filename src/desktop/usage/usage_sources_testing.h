// Test support: the usage panel's sources as a test sets them: the agents
// enabled per device, the paired devices, the agents' names.
#pragma once

#include "desktop/usage/usage_panel_model.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

struct FakeUsageSources : UsagePanelSources {
  std::map<std::string, std::vector<std::string>> enabled;  // "" = this device
  std::vector<core::peer::Device> list;
  std::optional<UsageAgentNames> names =
      UsageAgentNames{{"claude", "Name of claude"}, {"codex", "Name of codex"}, {"gemini", "Name of gemini"}};

  std::vector<std::string> enabled_agents_for(const std::optional<std::string>& device) const override {
    auto it = enabled.find(device.value_or(""));
    if (it == enabled.end()) it = enabled.find("");
    return it == enabled.end() ? std::vector<std::string>{} : it->second;
  }
  std::vector<core::peer::Device> devices() const override { return list; }
  std::vector<core::Thread> threads_of(const std::optional<std::string>&) const override { return {}; }
  std::optional<UsageAgentNames> device_agents(const std::optional<std::string>&) const override { return names; }
  std::string local_device_name() const override { return "Me"; }
};

}  // namespace mirvane::desktop
