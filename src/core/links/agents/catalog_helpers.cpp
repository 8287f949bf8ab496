/*
 * Describes an agent by setting the user's config entries against the built-in catalogue, which is
 * what agent_catalog yields for the default configuration. Apart from the set of built-in ids,
 * nothing is kept between calls: the functions load the configuration or build the catalogue again
 * each time. When the configuration does not load, the command and environment come back empty,
 * while the protocol falls back to the default configuration.
 */
#include "core/links/agents/catalog_helpers.h"

#include "core/links/agents/agent_copies.h"
#include "zorbel/config.h"

#include <algorithm>

namespace mirvane::core {

namespace {

// The result points into `config`, so it must not outlive it. With duplicate ids the first entry
// wins.
const zorbel::CustomAgent* find_custom(const zorbel::Config& config, std::string_view id) {
  for (const auto& c : config.custom_agents) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

}  // namespace

const std::unordered_set<std::string>& builtin_agent_map() {
  // A function-local static: concurrent first callers wait for the one
  // initialisation.
  static const std::unordered_set<std::string>& ids = *new std::unordered_set<std::string>([] {
    std::unordered_set<std::string> set;
    for (auto& def : zorbel::agent_catalog(zorbel::zorbel_config_default())) set.insert(def.id);
    return set;
  }());
  return ids;
}

std::optional<zorbel::AgentDef> agent_def_lookup(std::string_view id) {
  for (auto& def : zorbel::agent_catalog(zorbel::zorbel_config_default())) {
    if (def.id == id) return std::move(def);
  }
  return std::nullopt;
}

std::optional<std::string> agent_configured_command(std::string_view id) {
  auto config = zorbel::zorbel_load_config();
  if (!config.ok()) return std::nullopt;
  const auto* entry = find_custom(*config, id);
  if (!entry) return std::nullopt;
  // For "claude" with the command "claude" this gives none; a custom agent "mine" with the same
  // command has no built-in definition and gets "claude" back.
  if (auto def = agent_def_lookup(id)) {
    const auto& cmds = def->commands;
    if (std::find(cmds.begin(), cmds.end(), entry->command) != cmds.end()) return std::nullopt;
  }
  return entry->command;
}

std::vector<std::pair<std::string, std::string>> agent_env_keys(std::string_view id) {
  auto config = zorbel::zorbel_load_config();
  if (!config.ok()) return {};
  const auto* entry = find_custom(*config, id);
  if (!entry) return {};
  std::vector<std::pair<std::string, std::string>> defaults;
  // The entry was found by the full id, but the defaults belong to the base agent: a copy "agt_1"
  // of "gemini" is compared with gemini's.
  if (auto def = agent_def_lookup(agent_base_name(id))) defaults = std::move(def->env);
  std::vector<std::pair<std::string, std::string>> kept;
  for (const auto& [name, value] : entry->env) {
    std::pair<std::string, std::string> pair{name, value};
    // Name and value must both match, so a default the user set to another value is kept.
    if (std::find(defaults.begin(), defaults.end(), pair) == defaults.end()) kept.push_back(std::move(pair));
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

std::optional<zorbel::ProtocolKind> agent_protocol_of(std::string_view id) {
  auto config = zorbel::zorbel_load_config();
  const zorbel::Config used = config.ok() ? std::move(config).value() : zorbel::zorbel_config_default();
  if (auto def = zorbel::agent_catalog_find(used, id)) return def->protocol;
  return std::nullopt;
}

bool agent_catalog_keeps_entry(std::string_view id) {
  auto def = agent_def_lookup(id);
  if (!def) return true;
  // Tries the edit out: a catalogue is built from the defaults plus one custom entry with the
  // built-in's id and protocol, and the answer is whether an entry with both comes out. The user's
  // own configuration plays no part.
  zorbel::Config trial = zorbel::zorbel_config_default();
  zorbel::CustomAgent probe;
  probe.id = def->id;
  probe.protocol = zorbel::protocol_config_text(def->protocol);
  trial.custom_agents.push_back(std::move(probe));
  for (const auto& entry : zorbel::agent_catalog(trial)) {
    if (entry.id == def->id && entry.protocol == def->protocol) return true;
  }
  return false;
}

}  // namespace mirvane::core
