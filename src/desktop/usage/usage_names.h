// The name the usage panel shows for an agent key: the name the device's
// agent list gives it, else the catalogue's, else the key with its first
// letter in upper case. The catalogue's names are read off the UI thread
// and handed to the panel.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

struct UsageAgentName {
  std::string id;
  std::string name;
  bool operator==(const UsageAgentName&) const = default;
};
using UsageAgentNames = std::vector<UsageAgentName>;

// `device_agents`: the device's agent list, none when the mirror holds none
// (or only the reason it could not be read). An entry matches by its id or
// by its base agent name; a catalogue entry by its id only.
std::string usage_agent_name(const std::optional<UsageAgentNames>& device_agents, const UsageAgentNames& catalogue,
                             const std::string& key);

// The agent catalogue's ids and names under the agent daemon's
// configuration (its defaults when that cannot be read). Reads files (the
// configuration, and the copies of agents when it lists any): blocking work.
UsageAgentNames usage_catalogue_names();

}  // namespace mirvane::desktop
