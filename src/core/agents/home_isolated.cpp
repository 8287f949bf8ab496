#include "core/agents/home_isolated.h"

#include "core/agents/agent_homes.h"


namespace mirvane::core {

bool agent_home_isolated(std::string_view agent) {
  const AgentHomeIsolation* isolation = agent_home_isolation();
  if (!isolation) return false;
  if (auto cut = agent.find("-profile-"); cut != std::string_view::npos) {
    agent = agent.substr(0, cut);
  }
  // The families whose home variable (CODEX_HOME, CLAUDE_CONFIG_DIR,
  // KIRO_HOME, PI_CODING_AGENT_SESSION_DIR, OPENCODE_DB) the service moves.
  static constexpr std::string_view kFamilies[] = {"codex", "claude", "kiro", "pi", "opencode"};
  for (std::string_view base : kFamilies) {
    if (agent == base) return true;
  }
  return false;
}

}  // namespace mirvane::core
