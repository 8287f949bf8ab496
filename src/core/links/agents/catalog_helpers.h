// What the agent settings page shows of an agent's definition: its
// configured command and environment, whether its definition can be
// changed, and whether it is built in.
#pragma once

#include "zorbel/agents/catalog.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace mirvane::core {

// The ids of the built-in agents. Built once, on first use, from any thread;
// never changed afterwards.
const std::unordered_set<std::string>& builtin_agent_map();

// The built-in definition with exactly this id; none for custom agents and
// copies.
std::optional<zorbel::AgentDef> agent_def_lookup(std::string_view id);

// The command the user configured for the agent in config.json, or none:
// none when the configuration does not load, has no entry for the id, or
// the entry's command is one of the built-in definition's own commands. An
// empty configured command comes back as an empty text.
std::optional<std::string> agent_configured_command(std::string_view id);

// The user's environment settings for the agent: the config.json entry's
// pairs that are not exactly (name and value) a default of the base agent's
// definition, sorted by name, then value. Empty when the configuration does
// not load or has no entry for the id.
std::vector<std::pair<std::string, std::string>> agent_env_keys(std::string_view id);

// The protocol kind of the catalogue entry with this id in the current
// daemon configuration (the built-in catalogue when it does not load);
// none when no entry has the id.
std::optional<zorbel::ProtocolKind> agent_protocol_of(std::string_view id);

// Whether the agent's definition may be edited: custom agents always; a
// built-in agent when a custom entry with its id would keep its protocol in
// the catalog.
bool agent_catalog_keeps_entry(std::string_view id);

}  // namespace mirvane::core
