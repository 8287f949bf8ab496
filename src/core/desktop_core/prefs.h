// The user's desktop preferences as the desktop keeps them in memory and
// saves them through the service.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace mirvane::core {

struct Prefs {
  // Agents enabled on this computer, in the order the user enabled them.
  std::vector<std::string> enabled_agents;
  // Agents enabled on another device, by device id. A device without an
  // entry follows this computer's list until the first change made for it.
  std::map<std::string, std::vector<std::string>> remote_enabled_agents;
};

}  // namespace mirvane::core
