/*
 * Runs the settings and model-picker calls either against this computer's configuration and daemon
 * or against a paired device. The two list calls hand back the bridge's own receiver; the other
 * starters put a blocking job on the agent runtime and return a receiver for its result. Local
 * changes to the configuration follow one path: take the configuration lock, load, edit, save,
 * update the copies entry, release the lock, then tell the daemon to reload. For a device the same
 * change is a single request, and that device does the work.
 */
#include "core/links/agent_calls/settings_calls.h"

#include "base/codec/codec.h"
#include "base/utf8.h"
#include "core/links/agents/agent_copies.h"
#include "core/links/agents/agent_home_refresh.h"
#include "core/links/agents/agent_launch_settings.h"
#include "core/links/agent_calls/connection_check.h"
#include "core/links/agents/catalog_helpers.h"
#include "core/links/agents/model_list_text.h"
#include "core/model/i18n/i18n.h"
#include "core/model/rt.h"

#include <algorithm>
#include <filesystem>

namespace mirvane::core {

namespace codec = base::codec;
using zorbel::ModelInfo;

namespace {

constexpr std::string_view kAppService = "mirvane";

// Moves the job and the sending half into a blocking task, so the caller gets the receiver before
// the job has run. The job outlives the call that started it; it must own what it uses, which is
// why the callers capture copies and no references.
template <typename T, typename F>
AgentSettingsReceiver<T> start(F job) {
  auto [tx, rx] = base::make_oneshot<base::Result<T>>();
  base::agent_runtime().spawn_blocking(
      [job = std::move(job), tx = std::move(tx)]() mutable { tx.send(job()); });
  return std::move(rx);
}

// Compares byte by byte without regard to case. The sizes are checked first because this form of
// std::equal would read past a shorter `b`, and the casts matter because tolower is undefined for
// negative char values.
bool ieq(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Blocks until the reply is there, so it belongs inside jobs and tasks, not in a starter.
AgentBridgeReply call(const std::shared_ptr<AgentBridgeClient>& client, std::string method,
                      codec::Value params) {
  auto rx = agent_bridge_call(client, std::move(method), std::move(params));
  return agent_bridge_recv(rx);
}

AgentBridgeReply device_call(const std::string& device, std::string method, codec::Value params) {
  return call(agent_bridge_client(device, kAppService), std::move(method), std::move(params));
}

// By the time this runs the callers have saved their change. An error from here therefore means
// that the daemon did not confirm the reload, not that the change was undone.
base::Status reload_daemon() {
  auto reply = call(agent_bridge_client(std::nullopt, kZorbelService), "env.reload", codec::Value::object());
  if (!reply.ok()) return std::move(reply).error();
  return {};
}

codec::Value agent_param(const std::string& agent) {
  codec::Value p = codec::Value::object();
  p.set("agent", agent);
  return p;
}

// A missing or non-array list counts as empty, and an item that does not decode or does not
// survive the cleaning is dropped without failing the rest: [{"id": "m1"}, 7] gives one model.
std::vector<ModelInfo> models_of(const codec::Value* list) {
  std::vector<ModelInfo> out;
  if (!list || !list->is_array()) return out;
  for (const auto& item : list->as_array()) {
    auto m = codec::from_buffered<ModelInfo>(item);
    if (!m.ok()) continue;
    if (auto clean = model_info_strip_ansi(std::move(m).value())) out.push_back(std::move(*clean));
  }
  return out;
}

const char* protocol_name(zorbel::ProtocolKind p) { return zorbel::protocol_config_text(p); }

}  // namespace

AgentBridgeReceiver agent_bridge_agents_list(const std::shared_ptr<AgentBridgeClient>& client) {
  // Done before the request is sent, so the daemon answers with the refreshed homes in place.
  if (!client->device()) refresh_agent_homes();
  return agent_bridge_call(client, "agents.list", codec::Value::object());
}

AgentBridgeReceiver agent_bridge_agents_list_checked(const std::shared_ptr<AgentBridgeClient>& client) {
  codec::Value params = codec::Value::object();
  params.set("check_updates", true);
  return agent_bridge_call(client, "agents.list", std::move(params));
}

bool is_cursor_agent(std::string_view agent, const std::optional<std::string>& command_path) {
  if (ieq(agent, "cursor")) return true;
  if (ieq(agent_base_name(agent), "cursor")) return true;
  if (agent_protocol_of(agent) == zorbel::ProtocolKind::cursor) return true;
  if (!command_path) return false;
  const std::string file = std::filesystem::path(*command_path).filename().string();
  // The search below works on text, so a file name that is not valid UTF-8 counts as no match.
  if (!base::is_valid_utf8(file)) return false;
  std::string lower(file);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "cursor-agent" may stand anywhere in the name, but the plain "agent" must be the whole name:
  // /opt/x/Agent.CMD matches as "agent.cmd", while /opt/agents does not.
  return lower.find("cursor-agent") != std::string::npos || lower == "agent.exe" || lower == "agent.cmd" ||
         lower == "agent";
}

base::Result<std::vector<ModelInfo>> agent_models_task(const std::shared_ptr<AgentBridgeClient>& client,
                                                       const std::string& agent,
                                                       const std::optional<std::string>& command_path,
                                                       bool cursor) {
  auto reply = call(client, "agents.models", agent_param(agent));
  if (!reply.ok()) return std::move(reply).error();
  std::vector<ModelInfo> models = models_of(reply->find("models"));
  // An empty list is a final answer for other agents; just Cursor's goes on to the command line.
  if (!models.empty() || !cursor) return models;
  std::vector<std::string> programs;
  if (command_path && !base::trim_unicode_space(*command_path).empty()) programs.push_back(*command_path);
  for (const char* fixed : {"cursor-agent", "agent"}) {
    // Keeps a program from being run twice. A given path "agent" leads to agent, cursor-agent; a
    // different path leads to three programs and so to six runs at most.
    if (std::find(programs.begin(), programs.end(), fixed) == programs.end()) programs.push_back(fixed);
  }
  for (const auto& program : programs) {
    for (const char* arg : {"models", "--list-models"}) {
      codec::Value env = codec::Value::object();
      // These four ask the program for plain output, since colour codes would get in the way of
      // reading the list.
      env.set("NO_COLOR", "1");
      env.set("FORCE_COLOR", "0");
      env.set("CLICOLOR", "0");
      env.set("TERM", "dumb");
      codec::Value params = codec::Value::object();
      params.set("argv", codec::Value(codec::Array{program, arg}));
      params.set("env", std::move(env));
      // The limit holds for each run, so six runs that all time out add up to 150 seconds.
      params.set("timeout_ms", 25000);
      params.set("app_name", "Mirvane");
      auto run = call(client, "exec", std::move(params));
      // A program that is missing or fails is no error of the task; the next argument or program
      // gets its turn.
      if (!run.ok()) continue;
      for (const char* stream : {"stdout", "stderr"}) {
        const codec::Value* text = run->find(stream);
        // A stream that is absent or not a string is read as empty text. The first stream with a
        // model in it ends the search, stdout before stderr.
        auto found = parse_model_list(text && text->is_string() ? text->as_string() : std::string());
        if (!found.empty()) return found;
      }
    }
  }
  // When no run lists a model the task still succeeds, with an empty list.
  return std::vector<ModelInfo>{};
}

AgentSettingsReceiver<std::vector<ModelInfo>> agent_bridge_models_start(
    const std::shared_ptr<AgentBridgeClient>& client, const std::string& agent,
    const std::optional<std::string>& command_path) {
  if (!client->device()) refresh_agent_homes();
  // Settled on the caller's thread, before the job starts, and handed over as a plain flag.
  const bool cursor = is_cursor_agent(agent, command_path);
  return start<std::vector<ModelInfo>>([client, agent, command_path, cursor] {
    return agent_models_task(client, agent, command_path, cursor);
  });
}

AgentSettingsReceiver<AgentConfigSnapshot> agents_config_get(const std::optional<std::string>& device,
                                                             const std::string& agent) {
  return start<AgentConfigSnapshot>([device, agent]() -> base::Result<AgentConfigSnapshot> {
    if (!device) return agent_config_snapshot(agent);
    auto reply = device_call(*device, "agents.config_get", agent_param(agent));
    if (!reply.ok()) return std::move(reply).error();
    return codec::from_buffered<AgentConfigSnapshot>(std::move(reply).value());
  });
}

AgentSettingsReceiver<std::chrono::milliseconds> agent_bridge_agents_test_start(
    const std::string& agent, const std::vector<std::string>& extra_args) {
  return start<std::chrono::milliseconds>([agent, extra_args] { return agent_test_task(agent, extra_args); });
}

AgentSettingsReceiver<std::chrono::milliseconds> agents_test(const std::optional<std::string>& device,
                                                             const std::string& agent,
                                                             const std::vector<std::string>& extra_args) {
  if (!device) return agent_bridge_agents_test_start(agent, extra_args);
  return start<std::chrono::milliseconds>(
      [device = *device, agent, extra_args]() -> base::Result<std::chrono::milliseconds> {
        codec::Value params = agent_param(agent);
        params.set("extra_args", codec::Value(codec::Array(extra_args.begin(), extra_args.end())));
        auto reply = device_call(device, "agents.test", std::move(params));
        if (!reply.ok()) return std::move(reply).error();
        const codec::Value* ms = reply->find("elapsed_ms");
        // A missing duration does not fail the test: the device's success is what counts, and the
        // time is then 0.
        return std::chrono::milliseconds(ms && ms->is_u64() ? static_cast<std::int64_t>(ms->as_u64()) : 0);
      });
}

base::Status agent_delete_task(const std::string& agent) {
  // Refused before the lock is taken, so nothing is written and the daemon is not reloaded.
  if (builtin_agent_map().count(agent) > 0) return base::Error(i18n_translate_owned("cannot delete a built-in agent"));
  {
    // Held from the load to the last write, so that another holder of this lock cannot change the
    // file in between and have its change overwritten. It is released before the reload, which
    // waits for the daemon.
    std::lock_guard lock(agent_config_lock());
    auto config = load_agent_config();
    if (!config.ok()) return std::move(config).error();
    // Removes each entry with this id, also when the file holds it twice. An id that matches
    // nothing is no error; the save and the reload still follow.
    std::erase_if(config->custom_agents, [&](const zorbel::CustomAgent& c) { return c.id == agent; });
    if (auto saved = save_custom_agents(config->custom_agents); !saved.ok()) return saved;
    // The configuration is already saved here, so an error leaves the agent removed but the daemon
    // not reloaded.
    if (auto copies = set_agent_copy(agent, std::nullopt); !copies.ok()) return copies;
  }
  return reload_daemon();
}

AgentSettingsReceiver<base::Unit> agent_bridge_agents_delete_start(const std::string& agent) {
  return start<base::Unit>([agent]() -> base::Result<base::Unit> {
    if (auto done = agent_delete_task(agent); !done.ok()) return std::move(done).error();
    return base::Unit{};
  });
}

AgentSettingsReceiver<base::Unit> agents_delete(const std::optional<std::string>& device,
                                                const std::string& agent) {
  if (!device) return agent_bridge_agents_delete_start(agent);
  return start<base::Unit>([device = *device, agent]() -> base::Result<base::Unit> {
    auto reply = device_call(device, "agents.delete", agent_param(agent));
    if (!reply.ok()) return std::move(reply).error();
    return base::Unit{};
  });
}

base::Status agent_launch_set_task(const LaunchSettings& s) {
  // Without a value here the protocol branch refuses the change, whereas agent_launch_update
  // receives the missing program as it is.
  const std::optional<std::string> program = normalize_agent_program(s.command);
  {
    std::lock_guard lock(agent_config_lock());
    auto config = load_agent_config();
    if (!config.ok()) return std::move(config).error();
    if (!s.protocol) {
      if (auto updated = agent_launch_update(*config, s.agent, s.source, s.name, program, s.env); !updated.ok())
        return updated;
    } else {
      // These checks come before the first save, so a refused change leaves the file as it was.
      if (!program) return base::Error(i18n_translate_owned("an executable is required"));
      if (base::trim_unicode_space(s.agent).empty()) return base::Error(i18n_translate_owned("an agent id is required"));
      if (auto checked = check_agent_program(*program); !checked.ok()) return checked;
      zorbel::CustomAgent agent;
      agent.id = s.agent;
      agent.name = s.name;
      agent.command = *program;
      agent.protocol = protocol_name(*s.protocol);
      // Later pairs overwrite earlier ones with the same key: A=1 followed by A=2 stores A=2.
      for (const auto& [k, v] : s.env) agent.env[k] = v;
      custom_agent_upsert(*config, std::move(agent));
    }
    if (auto saved = save_custom_agents(config->custom_agents); !saved.ok()) return saved;
    if (s.source) {
      if (auto copies = set_agent_copy(s.agent, s.source); !copies.ok()) return copies;
    }
  }
  return reload_daemon();
}

AgentSettingsReceiver<base::Unit> agent_bridge_agents_launch_set_start(LaunchSettings settings) {
  return start<base::Unit>([settings = std::move(settings)]() -> base::Result<base::Unit> {
    if (auto done = agent_launch_set_task(settings); !done.ok()) return std::move(done).error();
    return base::Unit{};
  });
}

codec::Value launch_set_params(const LaunchSettings& s, const std::vector<std::string>& args, bool set_launch) {
  codec::Value p = codec::Value::object();
  p.set("agent", s.agent);
  // Absent values are sent as explicit nulls, so a device finds the same keys in each request.
  p.set("source", s.source ? codec::Value(*s.source) : codec::Value());
  p.set("new_protocol", s.protocol ? codec::Value(protocol_name(*s.protocol)) : codec::Value());
  p.set("name", s.name);
  p.set("command", s.command ? codec::Value(*s.command) : codec::Value());
  codec::Value env = codec::Value::array();
  // Sent as [key, value] arrays and not as an object, which keeps the order and repeated keys.
  for (const auto& [k, v] : s.env) env.push_back(codec::Value(codec::Array{k, v}));
  p.set("env", std::move(env));
  p.set("args", codec::Value(codec::Array(args.begin(), args.end())));
  p.set("set_launch", set_launch);
  return p;
}

AgentSettingsReceiver<base::Unit> agents_launch_set(const std::optional<std::string>& device,
                                                    LaunchSettings settings, std::vector<std::string> args,
                                                    bool set_launch) {
  if (device) {
    // The parameters are built before the job starts, so the job holds the finished request and
    // needs neither `settings` nor `args`.
    return start<base::Unit>([device = *device, params = launch_set_params(settings, args, set_launch)]()
                                 -> base::Result<base::Unit> {
      auto reply = device_call(device, "agents.launch_set", params);
      if (!reply.ok()) return std::move(reply).error();
      return base::Unit{};
    });
  }
  if (!set_launch) {
    // Nothing is to be done, so the receiver is filled before it is returned; the caller can wait
    // on it as on the others.
    auto [tx, rx] = base::make_oneshot<base::Result<base::Unit>>();
    tx.send(base::Unit{});
    return std::move(rx);
  }
  return agent_bridge_agents_launch_set_start(std::move(settings));
}

}  // namespace mirvane::core
