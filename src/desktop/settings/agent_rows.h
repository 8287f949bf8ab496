// The rules of the Agents page over one device's detected agents: the
// order of the rows, the status line, each row's version line, its install
// or update action and its enable switch's element id, and the update
// check's result as the page keeps it. Plain C++; texts are translated
// here.
#pragma once

#include "desktop/settings/agent_records.h"
#include "desktop/settings/ssh_rows.h"

#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace mirvane::desktop {

// The update check's answer ("agents.list" with `check_updates`), keyed by
// agent id: an agent has an update when the answer names one.
std::map<std::string, AgentUpdate> agent_updates_from_list(const std::vector<AgentInfo>& agents);

// Custom agents first (in delivered order), then installed built-in ones,
// then the other built-in ones.
std::vector<AgentInfo> agents_in_page_order(const std::vector<AgentInfo>& agents,
                                            const std::unordered_set<std::string>& builtin_ids);

// `local`: the page shows this computer, whose failure has a line of its
// own under the status.
ToneText agents_status_line(const AgentsResult& result, bool local, AgentUpdateState updates);

// The version, "Version unknown" or "Not installed".
std::string agent_version_line(const AgentInfo& a);

struct AgentAction {
  enum class Kind : uint8_t { None, Update, Install, Guide, Available };
  Kind kind = Kind::None;
  // The button's label or the muted text.
  std::string text;
  // The command of Update and Install; the guide's address.
  std::string command;
  bool operator==(const AgentAction&) const = default;
};
// `update`: the agent's entry of a finished update check, if any.
AgentAction agent_action(const AgentInfo& a, const std::optional<AgentUpdate>& update);
// The update entry the row acts on: known only once the check is done,
// for an installed agent whose entry says so.
std::optional<AgentUpdate> known_agent_update(const AgentInfo& a, AgentUpdateState state,
                                              const std::map<std::string, AgentUpdate>& updates);

// "enable-agent-<device or local>-<agent id>".
std::string agent_switch_id(const std::optional<std::string>& device, const std::string& agent);

}  // namespace mirvane::desktop
