/*
 * Picks the list of enabled agents that applies to a device and edits it inside the caller's
 * Prefs, and opens the daemon calls for a device. Reading and checking share one lookup, whose
 * returned reference points into `prefs` and lives no longer than that list; a change first gives
 * the device a list of its own.
 */
#include "core/links/agent_calls/device_agents.h"

#include <algorithm>

namespace mirvane::core {

std::shared_ptr<AgentBridgeClient> device_zorbel_service(const std::optional<std::string>& device) {
  return agent_bridge_client(device, kZorbelService);
}

AgentBridgeReceiver device_machine_info(const std::shared_ptr<AgentBridgeClient>& client) {
  return agent_bridge_call(client, "machine.info", base::codec::Value::object());
}

const std::vector<std::string>& enabled_agents_for_device(
    const Prefs& prefs, const std::optional<std::string>& device) {
  if (device) {
    auto it = prefs.remote_enabled_agents.find(*device);
    if (it != prefs.remote_enabled_agents.end()) return it->second;
  }
  return prefs.enabled_agents;
}

bool agent_enabled_for_device(const Prefs& prefs, const std::optional<std::string>& device,
                              std::string_view agent) {
  const auto& list = enabled_agents_for_device(prefs, device);
  return std::find(list.begin(), list.end(), agent) != list.end();
}

void set_agent_enabled_for_device(Prefs& prefs, const std::optional<std::string>& device,
                                  std::string_view agent, bool enabled) {
  std::vector<std::string>* list = &prefs.enabled_agents;
  if (device) {
    auto [it, inserted] = prefs.remote_enabled_agents.try_emplace(*device);
    // An entry that already exists is kept. A new one starts as a copy, so disabling codex in
    // {claude, codex} leaves {claude} and not an empty list.
    if (inserted) it->second = prefs.enabled_agents;
    list = &it->second;
  }
  std::erase(*list, agent);
  if (enabled) list->emplace_back(agent);
}

}  // namespace mirvane::core
