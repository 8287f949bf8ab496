// What the Agents page knows of one device's agents: the detection's
// outcome and the update check's state and entries.
#pragma once

#include "zorbel/protocol/agent_info.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

using zorbel::AgentInfo;

// What a device's detection gave: nothing yet, a failure text, or its
// agents.
struct AgentsResult {
  enum class Kind : uint8_t { Absent, Failed, Listed };
  Kind kind = Kind::Absent;
  std::string error;
  std::vector<AgentInfo> agents;
};

enum class AgentUpdateState : uint8_t { NotStarted, Checking, Done };

struct AgentUpdate {
  std::optional<std::string> latest;
  bool update = false;
  bool operator==(const AgentUpdate&) const = default;
};

}  // namespace mirvane::desktop
