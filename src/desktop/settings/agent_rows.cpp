/*
 * Turns a device's detection result and its update check into row order, texts and actions. No
 * function here keeps state: agent_updates_from_list builds the map of entries, known_agent_update
 * picks one agent's entry from it, and agent_action takes that pick. Since agent_action never
 * looks at the entry's own `update` flag, its caller has to filter through known_agent_update
 * first, or an agent that is up to date would be offered an update.
 */
#include "desktop/settings/agent_rows.h"

#include "core/model/i18n/i18n.h"

#include <algorithm>

namespace mirvane::desktop {

using core::i18n_translate_owned;

std::map<std::string, AgentUpdate> agent_updates_from_list(const std::vector<AgentInfo>& agents) {
  std::map<std::string, AgentUpdate> out;
  // Agents without an update get an entry too, with `update` false. If an id occurs twice, the
  // later agent's entry stays.
  for (const AgentInfo& a : agents) out[a.id] = AgentUpdate{a.latest_version, a.update.has_value()};
  return out;
}

std::vector<AgentInfo> agents_in_page_order(const std::vector<AgentInfo>& agents,
                                            const std::unordered_set<std::string>& builtin_ids) {
  // A custom agent is in group 0 whether it is installed or not; availability only splits the
  // built-in ones.
  auto group = [&](const AgentInfo& a) {
    if (!builtin_ids.contains(a.id)) return 0;
    return a.available ? 1 : 2;
  };
  std::vector<AgentInfo> out = agents;
  // The sort must be stable: agents of one group compare equal and have to keep their delivered
  // order.
  std::stable_sort(out.begin(), out.end(), [&](const AgentInfo& x, const AgentInfo& y) { return group(x) < group(y); });
  return out;
}

ToneText agents_status_line(const AgentsResult& result, bool local, AgentUpdateState updates) {
  switch (result.kind) {
    case AgentsResult::Kind::Absent: return {i18n_translate_owned("Detecting agents…"), Tone::Muted};
    case AgentsResult::Kind::Failed:
      return {local ? i18n_translate_owned("Agents unavailable") : result.error, Tone::Danger};
    case AgentsResult::Kind::Listed: break;
  }
  if (updates == AgentUpdateState::Checking) return {i18n_translate_owned("Checking for updates…"), Tone::Muted};
  // Agents that are listed but not installed don't count: two installed out of three give
  // "Detected 2 agents".
  const auto n = std::count_if(result.agents.begin(), result.agents.end(), [](const AgentInfo& a) { return a.available; });
  return {core::i18n_translate_fmt("Detected {n} agents", {{"n", std::to_string(n)}}), Tone::Muted};
}

std::string agent_version_line(const AgentInfo& a) {
  // Tested before the version, so a version left in the record of an agent that isn't installed
  // doesn't show.
  if (!a.available) return i18n_translate_owned("Not installed");
  if (a.version) return *a.version;
  return i18n_translate_owned("Version unknown");
}

std::optional<AgentUpdate> known_agent_update(const AgentInfo& a, AgentUpdateState state,
                                              const std::map<std::string, AgentUpdate>& updates) {
  if (state != AgentUpdateState::Done || !a.available) return std::nullopt;
  auto it = updates.find(a.id);
  if (it == updates.end() || !it->second.update) return std::nullopt;
  return it->second;
}

AgentAction agent_action(const AgentInfo& a, const std::optional<AgentUpdate>& update) {
  const auto& install = a.install;
  const std::optional<std::string> update_command = install ? install->update_command : std::nullopt;
  if (a.available) {
    if (!update) return {};
    // The command decides between a button and a note. With latest "2.0.0" it is "Update to 2.0.0"
    // if there is a command and "2.0.0 available" if not; with neither there is nothing to show.
    if (update_command && update->latest)
      return {AgentAction::Kind::Update,
              core::i18n_translate_fmt("Update to {version}", {{"version", *update->latest}}), *update_command};
    if (update_command) return {AgentAction::Kind::Update, i18n_translate_owned("Update"), *update_command};
    if (update->latest)
      return {AgentAction::Kind::Available,
              core::i18n_translate_fmt("{version} available", {{"version", *update->latest}}), {}};
    return {};
  }
  if (install && install->install_command)
    return {AgentAction::Kind::Install, i18n_translate_owned("Install"), *install->install_command};
  if (install && install->guide) return {AgentAction::Kind::Guide, i18n_translate_owned("Install guide"), *install->guide};
  return {};
}

std::string agent_switch_id(const std::optional<std::string>& device, const std::string& agent) {
  return "enable-agent-" + device.value_or("local") + "-" + agent;
}

}  // namespace mirvane::desktop
