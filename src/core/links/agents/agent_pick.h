// Picking an agent for a new bot or thread from the agents a device
// offers. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// An agent a device offers, and whether it is usable there.
struct AgentChoice {
  std::string name;
  bool available = false;
};

// The first agent of `agents` that is available and in `wanted`, or
// `preferred` when that one qualifies too; none when no agent qualifies.
std::optional<std::string> pick_available_agent(const std::vector<AgentChoice>& agents,
                                                const std::vector<std::string>& wanted,
                                                const std::optional<std::string>& preferred);

}  // namespace mirvane::core
