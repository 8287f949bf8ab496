// What the usage panel reads of the desktop's mirror: the enabled agents,
// the devices, the threads whose turns count, names.
#pragma once

#include "desktop/shell/desktop_windows.h"
#include "desktop/usage/usage_panel_model.h"

namespace mirvane::desktop {

class MirrorUsageSources : public UsagePanelSources {
 public:
  explicit MirrorUsageSources(MirrorStateRead state) : state_(std::move(state)) {}

  std::vector<std::string> enabled_agents_for(const std::optional<std::string>& device) const override;
  std::vector<core::peer::Device> devices() const override;
  std::vector<core::Thread> threads_of(const std::optional<std::string>& device) const override;
  std::optional<UsageAgentNames> device_agents(const std::optional<std::string>& device) const override;
  std::string local_device_name() const override;

 private:
  MirrorStateRead state_;
};

}  // namespace mirvane::desktop
