/*
 * Gathers an agent's settings into one snapshot by asking the catalogue helpers, the copies and
 * the stored arguments in turn. The one-argument form reads the arguments from the database and
 * hands over to the other, which does the assembling.
 */
#include "core/links/agents/config_snapshot.h"

#include "core/links/agents/agent_copies.h"
#include "core/links/agents/catalog_helpers.h"
#include "core/model/db/settings_keys.h"

namespace mirvane::core {

namespace codec = base::codec;

// Takes exactly two elements: ["A","2"] gives name A and value 2, while ["A"] is a length error.
bool EnvPair::codec_read(codec::Value& v, EnvPair& out, codec::Ctx& ctx) {
  if (!v.is_array()) return ctx.invalid_type(v, "a tuple of size 2");
  auto& a = v.as_array();
  if (a.size() != 2) return ctx.invalid_length(a.size(), "a tuple of size 2", v.end());
  return codec::read(a[0], out.name, ctx) && codec::read(a[1], out.value, ctx);
}

AgentConfigSnapshot agent_config_snapshot(std::string_view id) {
  return agent_config_snapshot(id, db_read_agent_args_for(id));
}

AgentConfigSnapshot agent_config_snapshot(std::string_view id, std::vector<std::string> args) {
  AgentConfigSnapshot snap;
  snap.command = agent_configured_command(id);
  // An empty configured command still counts as custom, since it is set.
  snap.custom_command = snap.command.has_value();
  for (auto& [name, value] : agent_env_keys(id)) snap.env.push_back({std::move(name), std::move(value)});
  snap.args = std::move(args);
  snap.editable = agent_catalog_keeps_entry(id);
  snap.base = agent_base_name(id);
  snap.builtin = builtin_agent_map().count(std::string(id)) > 0;
  return snap;
}

}  // namespace mirvane::core
