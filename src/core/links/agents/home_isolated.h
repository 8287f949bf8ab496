// Whether an agent runs in a home folder of the service's own, so that
// native session ids it recorded before isolation cannot be resumed.
#pragma once

#include "zorbel/config.h"
#include "zorbel/daemon/isolation_migration.h"

#include <string_view>

namespace mirvane::core {

// The five variables through which an agent's home can be chosen:
// CODEX_HOME, CLAUDE_CONFIG_DIR, KIRO_HOME, PI_CODING_AGENT_SESSION_DIR,
// OPENCODE_DB.
bool is_agent_home_var(std::string_view name);

// Whether the configuration's custom agent with this exact id sets one of
// those variables to a value that is not blank: such an agent keeps its
// own home.
bool custom_agent_sets_home(const zorbel::Config& config, std::string_view id);

// True while the service isolates agent homes (agent_home_isolation() is
// set) for an agent whose base (a copy or profile resolved) is codex (while
// its home is the isolated one), claude, kiro, pi or opencode, unless the
// agent's custom entry in config.json sets its own home variable.
bool agent_home_isolated(std::string_view agent);

// Whether the agent runs with a private home, for the one-time moves of
// saved threads and sessions: false when its custom entry sets a home
// variable; for the codex protocol or base, whether Codex is isolated
// (true before the homes were recorded); true for the claude protocol;
// else whether the base is pi, omp, kiro, claude, opencode or antigravity.
bool agent_uses_isolated_home(std::string_view agent);

// The rules the daemon's one-time session migration asks, agent by agent:
// agent_uses_isolated_home and agent_base_name.
zorbel::IsolationRules agent_isolation_rules();

}  // namespace mirvane::core
