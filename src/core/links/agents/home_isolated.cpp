#include "core/links/agents/home_isolated.h"

#include "base/utf8.h"
#include "core/links/agents/agent_copies.h"
#include "core/links/agents/agent_homes.h"
#include "zorbel/agents/catalog.h"

#include <optional>

namespace mirvane::core {

namespace {

constexpr std::string_view kHomeVars[] = {"CODEX_HOME", "CLAUDE_CONFIG_DIR", "KIRO_HOME",
                                          "PI_CODING_AGENT_SESSION_DIR", "OPENCODE_DB"};

zorbel::Config load_config_or_default() {
  auto config = zorbel::zorbel_load_config();
  return config.ok() ? std::move(config).value() : zorbel::zorbel_config_default();
}

std::optional<zorbel::ProtocolKind> protocol_of(const zorbel::Config& config, std::string_view id) {
  if (auto def = zorbel::agent_catalog_find(config, id)) return def->protocol;
  return std::nullopt;
}

}  // namespace

bool is_agent_home_var(std::string_view name) {
  for (std::string_view v : kHomeVars) {
    if (v == name) return true;
  }
  return false;
}

bool custom_agent_sets_home(const zorbel::Config& config, std::string_view id) {
  for (const auto& agent : config.custom_agents) {
    if (agent.id != id) continue;
    for (std::string_view var : kHomeVars) {
      auto it = agent.env.find(std::string(var));
      if (it != agent.env.end() && !base::trim_unicode_space(it->second).empty()) return true;
    }
    return false;
  }
  return false;
}

bool agent_home_isolated(std::string_view agent) {
  const AgentHomeIsolation* isolation = agent_home_isolation();
  if (!isolation) return false;
  const std::string base = agent_base_name(agent);
  bool family = base == "claude" || base == "kiro" || base == "pi" || base == "opencode" ||
                (base == "codex" && isolation->codex_isolated);
  if (!family) return false;
  return !custom_agent_sets_home(load_config_or_default(), agent);
}

bool agent_uses_isolated_home(std::string_view agent) {
  const zorbel::Config config = load_config_or_default();
  if (custom_agent_sets_home(config, agent)) return false;
  const std::string base = agent_base_name(agent);
  const auto kind = protocol_of(config, agent);
  if (kind == zorbel::ProtocolKind::codex || base == "codex") {
    const AgentHomeIsolation* isolation = agent_home_isolation();
    return isolation == nullptr || isolation->codex_isolated;
  }
  if (kind == zorbel::ProtocolKind::claude) return true;
  for (std::string_view b : {"pi", "omp", "kiro", "claude", "opencode", "antigravity"}) {
    if (base == b) return true;
  }
  return false;
}

zorbel::IsolationRules agent_isolation_rules() {
  zorbel::IsolationRules rules;
  rules.uses_isolated_home = [](std::string_view agent) { return agent_uses_isolated_home(agent); };
  rules.base_name = [](std::string_view agent) { return agent_base_name(agent); };
  return rules;
}

}  // namespace mirvane::core
