#include "desktop/usage/usage_names.h"

#include "core/links/agents/agent_copies.h"
#include "core/model/upper_first.h"
#include "zorbel/agents/catalog.h"
#include "zorbel/config.h"
#include "zorbel/home.h"

namespace mirvane::desktop {

std::string usage_agent_name(const std::optional<UsageAgentNames>& device_agents, const UsageAgentNames& catalogue,
                             const std::string& key) {
  if (device_agents)
    for (const auto& a : *device_agents)
      if (a.id == key || core::agent_base_name(a.id) == key) return a.name;
  for (const auto& a : catalogue)
    if (a.id == key) return a.name;
  return core::upper_first(key);
}

UsageAgentNames usage_catalogue_names() {
  // The file alone: names need neither the hub secrets nor the saving
  // steps of the daemon's own loader.
  auto config = zorbel::zorbel_load_config_file(zorbel::zorbel_home_dir() / "config.json");
  const zorbel::Config c = config.ok() ? std::move(config).value() : zorbel::zorbel_config_default();
  UsageAgentNames out;
  for (auto& def : zorbel::agent_catalog(c)) {
    // A copy's base is looked up here first: the process's map of copies is
    // then read on this worker, not when the panel next names an agent.
    if (core::is_agent_copy_id(def.id)) (void)core::agent_base_name(def.id);
    out.push_back({std::move(def.id), std::move(def.name)});
  }
  return out;
}

}  // namespace mirvane::desktop
