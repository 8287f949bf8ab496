#include "core/links/agents/agent_pick.h"

#include <algorithm>

namespace mirvane::core {

std::optional<std::string> pick_available_agent(const std::vector<AgentChoice>& agents,
                                                const std::vector<std::string>& wanted,
                                                const std::optional<std::string>& preferred) {
  auto usable = [&](const AgentChoice& a) {
    return a.available && std::find(wanted.begin(), wanted.end(), a.name) != wanted.end();
  };
  auto first = std::find_if(agents.begin(), agents.end(), usable);
  if (first == agents.end()) return std::nullopt;
  if (preferred && first->name != *preferred)
    for (auto it = first + 1; it != agents.end(); ++it)
      if (usable(*it) && it->name == *preferred) return it->name;
  return first->name;
}

}  // namespace mirvane::core
