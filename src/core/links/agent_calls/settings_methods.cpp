#include "core/links/agent_calls/settings_methods.h"

#include "base/codec/codec.h"
#include "core/links/agent_calls/device_agents.h"
#include "core/links/agent_calls/settings_calls.h"
#include "core/model/db/settings_keys.h"
#include "core/model/i18n/i18n.h"
#include "zorbel/agents/catalog.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

base::Result<std::string> agent_param(const codec::Value& params) {
  const codec::Value* v = params.find("agent");
  if (!v || !v->is_string()) return base::Error(i18n_translate_owned("agent is required"));
  return v->as_string();
}

std::optional<std::string> optional_text(const codec::Value& params, std::string_view key) {
  const codec::Value* v = params.find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

std::vector<std::string> text_list(const codec::Value& params, std::string_view key) {
  std::vector<std::string> out;
  const codec::Value* v = params.find(key);
  if (!v || !v->is_array()) return out;
  for (const auto& item : v->as_array()) {
    if (item.is_string()) out.push_back(item.as_string());
  }
  return out;
}

base::Result<std::optional<zorbel::ProtocolKind>> protocol_param(const codec::Value& params) {
  const codec::Value* v = params.find("new_protocol");
  // Only a text names a protocol; anything else leaves it as it is.
  if (!v || !v->is_string()) return std::optional<zorbel::ProtocolKind>();
  using P = zorbel::ProtocolKind;
  for (P p : {P::claude, P::codex, P::acp, P::cursor, P::pi}) {
    if (v->as_string() == zorbel::protocol_config_text(p)) return std::optional<P>(p);
  }
  return base::Error(i18n_translate_fmt("unknown agent protocol `{name}`", {{"name", v->as_string()}}));
}

constexpr std::string_view kAppService = "mirvane";

bool checks_updates(const codec::Value& params) {
  const codec::Value* v = params.is_object() ? params.find("check_updates") : nullptr;
  return v && v->is_bool() && v->as_bool();
}

}  // namespace

base::Result<codec::Value> agent_settings_method(std::string_view method, const codec::Value& params) {
  if (method == "agents.list") {
    // This computer's agents as the agent daemon knows them, with the
    // newest versions when asked for.
    auto client = agent_bridge_client(std::nullopt, kZorbelService);
    auto rx = checks_updates(params) ? agent_bridge_agents_list_checked(client) : agent_bridge_agents_list(client);
    return agent_bridge_recv(rx);
  }
  auto agent = agent_param(params);
  if (!agent.ok()) return std::move(agent).error();
  if (method == "agents.config_get") {
    auto rx = agents_config_get(std::nullopt, *agent);
    auto snap = agent_settings_recv(rx);
    if (!snap.ok()) return std::move(snap).error();
    return codec::to_value(*snap);
  }
  if (method == "agents.models") {
    auto rx = agent_bridge_models_start(agent_bridge_client(std::nullopt, kZorbelService), *agent, std::nullopt);
    auto models = agent_settings_recv(rx);
    if (!models.ok()) return std::move(models).error();
    return codec::to_value(*models);
  }
  if (method == "agents.test") {
    auto rx = agent_bridge_agents_test_start(*agent, text_list(params, "extra_args"));
    auto elapsed = agent_settings_recv(rx);
    if (!elapsed.ok()) return std::move(elapsed).error();
    codec::Value reply = codec::Value::object();
    reply.set("elapsed_ms", static_cast<std::uint64_t>(elapsed->count()));
    return reply;
  }
  if (method == "agents.delete") {
    auto rx = agent_bridge_agents_delete_start(*agent);
    auto done = agent_settings_recv(rx);
    if (!done.ok()) return std::move(done).error();
    return codec::Value();
  }
  if (method == "agents.launch_set") {
    auto protocol = protocol_param(params);
    if (!protocol.ok()) return std::move(protocol).error();
    // The device keeps the agent's arguments whatever happens to its launch.
    if (auto kept = db_write_agent_args_for(*agent, text_list(params, "args")); !kept.ok()) {
      return std::move(kept).error();
    }
    const codec::Value* set_launch = params.find("set_launch");
    if (!set_launch || !set_launch->is_bool() || !set_launch->as_bool()) return codec::Value();
    LaunchSettings s;
    s.agent = *agent;
    s.source = optional_text(params, "source");
    s.protocol = *protocol;
    s.name = optional_text(params, "name").value_or("");
    s.command = optional_text(params, "command");
    if (const codec::Value* env = params.find("env"); env && env->is_array()) {
      for (const auto& pair : env->as_array()) {
        if (pair.is_array() && pair.as_array().size() == 2 && pair.as_array()[0].is_string() &&
            pair.as_array()[1].is_string())
          s.env.emplace_back(pair.as_array()[0].as_string(), pair.as_array()[1].as_string());
      }
    }
    auto rx = agent_bridge_agents_launch_set_start(std::move(s));
    auto done = agent_settings_recv(rx);
    if (!done.ok()) return std::move(done).error();
    return codec::Value();
  }
  return base::Error("unknown method " + std::string(method));
}

base::Result<codec::Value> agent_settings_device_method(const std::string& device, std::string_view method,
                                                        codec::Value params) {
  if (params.is_object()) std::erase_if(params.as_object(), [](const codec::Member& m) { return m.key == "device"; });
  if (method == "agents.list") {
    // The device's agent daemon lists them itself.
    auto client = device_zorbel_service(device);
    auto rx = checks_updates(params) ? agent_bridge_agents_list_checked(client) : agent_bridge_agents_list(client);
    return agent_bridge_recv(rx);
  }
  auto app = agent_bridge_client(device, kAppService);
  if (method == "agents.reload_env") {
    auto rx = agent_bridge_call(app, std::string(method), codec::Value::object());
    auto reloaded = agent_bridge_recv(rx);
    if (reloaded.ok()) return reloaded;
    // A device without the method reloads its daemon directly.
    auto daemon = agent_bridge_call(device_zorbel_service(device), "env.reload", codec::Value::object());
    return agent_bridge_recv(daemon);
  }
  auto rx = agent_bridge_call(app, std::string(method), std::move(params));
  return agent_bridge_recv(rx);
}

}  // namespace mirvane::core
