// Changing how an agent is launched: the custom agent entries of the agent
// daemon's config.json that carry a built-in agent's or a copy's launch
// settings, and the lock every read-change-write of that file holds.
//
// config.json is edited in place: only its "custom_agents" list is
// replaced, every other key and byte of the file stays. A file that does not
// read is never overwritten.
#pragma once

#include "base/result.h"
#include "zorbel/agents/catalog.h"
#include "zorbel/config.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::core {

// Held by the launch-settings and removal tasks around loading, changing
// and writing the daemon configuration together with agent-copies.json.
std::mutex& agent_config_lock();

// The daemon configuration, or the reason it cannot be used (a file that
// does not read is named in the error and left as it is).
base::Result<zorbel::Config> load_agent_config();

// Replaces the "custom_agents" of config.json in the daemon home with
// `agents`, keeping the rest of the file (created when missing) and its
// permission bits.
base::Status save_custom_agents(const std::vector<zorbel::CustomAgent>& agents);

// Puts `agent` into the configuration: the first entry with the same id is
// replaced where it stands (later entries with that id are dropped), else
// the record goes to the front.
void custom_agent_upsert(zorbel::Config& config, zorbel::CustomAgent agent);

// Records the launch settings of a built-in agent or a copy (`source`: the
// agent it is made from) as a custom entry with the id, or removes that
// entry when nothing differs from the built-in definition. Errors:
// "unknown agent <id>", "this agent's executable and environment cannot be
// changed", "<id> has no command", and refusals of an empty id or a program
// that is not one plain path or command name. `config` is unchanged on an
// error.
base::Status agent_launch_update(zorbel::Config& config, std::string_view id,
                                 const std::optional<std::string>& source, const std::string& name,
                                 const std::optional<std::string>& command,
                                 const std::vector<std::pair<std::string, std::string>>& env);

// A program of a launch change: trimmed (empty: none), "~/" taken from HOME.
std::optional<std::string> normalize_agent_program(const std::optional<std::string>& command);

// Refuses a program text that only a command line would hold (";", "|",
// "&", "$", "`", redirections, line breaks, tabs). Agents are started
// without a shell, so every other path (spaces, brackets, quotes, "!" and
// "#" included) is a program; a command line pasted there is a mistake to
// report.
base::Status check_agent_program(std::string_view program);

}  // namespace mirvane::core
