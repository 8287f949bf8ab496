#include "zorbel/daemon/admin_methods.h"

#include "base/codec/codec.h"
#include "zorbel/agents/backends/agent_list.h"
#include "zorbel/agents/backends/model_probe.h"
#include "zorbel/agents/shell_env.h"
#include "zorbel/base_names.h"
#include "zorbel/calls/blocking.h"
#include "zorbel/daemon/dispatch.h"
#include "zorbel/calls/home_files.h"
#include "zorbel/daemon/machine_info.h"
#include "zorbel/daemon/neighbours.h"
#include "zorbel/calls/params.h"
#include "zorbel/daemon/update.h"
#include "zorbel/hub_status.h"
#include "zorbel/agent_json.h"

#include <unistd.h>

namespace zorbel {

namespace {

Value ping_value() {
  Value v = Value::object();
  v.set("pong", true);
  v.set("version", kDaemonVersion);
  v.set("protocol", kProtocolVersion);
  v.set("started_at", daemon_started_at());
  return v;
}

}  // namespace

Value daemon_status_value(DaemonState& state, const RequestOrigin& origin) {
  Config config = state.config_snapshot();
  auto statuses = state.hub_status_copy();
  uint16_t port = state.port();
  Value v = Value::object();
  v.set("version", kDaemonVersion);
  v.set("protocol", kProtocolVersion);
  v.set("pid", static_cast<uint64_t>(::getpid()));
  v.set("started_at", daemon_started_at());
  v.set("port", uint64_t{port});
  v.set("home", origin.is_local() ? Value(state.home.string()) : Value());
  v.set("machine_id", config.machine_id);
  v.set("hubs", Value(hub_status_entries(config.hubs, statuses, origin.link())));
  uint64_t visible = 0;
  for (const auto& meta : daemon_sessions_meta(state))
    if (daemon_session_visible(origin, meta)) ++visible;
  uint64_t busy_sessions = 0;
  for (const auto& meta : daemon_sessions_meta(state))
    if (!session_is_idle(meta)) ++busy_sessions;
  uint64_t own_exec = daemon_executions_running(state, origin).first;
  v.set("sessions", visible);
  v.set("busy", busy_sessions + own_exec);
  v.set("executions", daemon_executions_running(state, origin).first);
  v.set("managed", daemon_is_service_managed());
  v.set("live", daemon_sessions_live(state));
  v.set("default_access", access_level_string(config.default_access));
  v.set("idle_timeout_secs", config.idle_timeout_secs);
  v.set("session_ttl_secs", config.session_ttl_secs);
  v.set("max_live", config.max_live);
  return v;
}

mirvane::base::Status daemon_reload_config(DaemonState& state) {
  std::lock_guard file_lock(state.config_file_mu);
  MIRVANE_TRY(config, zorbel_load_config());
  set_extra_paths(config.extra_paths);
  state.config->replace(std::move(config));
  state.config_changed.notify();
  return {};
}

boost::asio::awaitable<Result<Value>> admin_method(DaemonState& state, std::string_view method,
                                                    const Value& params,
                                                    const RequestOrigin& origin) {
  if (method == "ping") co_return ping_value();
  if (method == "daemon.status") co_return daemon_status_value(state, origin);
  if (method == "machine.info") {
    auto info = co_await machine_info_build(state.config_snapshot(), origin);
    if (!info.ok()) co_return std::move(info).error();
    co_return codec::to_value(*info);
  }
  if (method == "daemon.shutdown") {
    state.shutdown.fire();
    co_return ok_value();
  }
  if (method == "hub.reload") {
    auto st = daemon_reload_config(state);
    if (!st.ok()) co_return std::move(st).error();
    co_return ok_value();
  }
  if (method == "env.reload") {
    auto st = daemon_reload_config(state);
    if (!st.ok()) co_return std::move(st).error();
    auto refresh = [] {
      shell_env_refresh();
      return true;
    };
    auto done = co_await run_blocking(std::move(refresh));
    if (!done) co_return Error("the environment refresh task failed");
    Value paths = Value::array();
    for (const auto& dir : search_path_dirs()) paths.push_back(dir.string());
    Value v = ok_value();
    v.set("path", std::move(paths));
    co_return v;
  }
  if (method == "gc.run") co_return co_await daemon_sessions_sweep(state, flag_param(params, "idle"));
  if (method == "daemon.update")
    co_return co_await daemon_update(state, origin, flag_param(params, "if_idle"));
  if (method == "agents.list") {
    auto list = co_await agents_list(state.config_snapshot(), flag_param(params, "check_updates"));
    co_return codec::to_value(list);
  }
  if (method == "agents.models") {
    auto agent = require_str_param(params, "agent");
    if (!agent.ok()) co_return std::move(agent).error();
    auto models = co_await spawn_agent(state.config_snapshot(), *agent);
    if (!models.ok()) co_return std::move(models).error();
    co_return *models;
  }
  co_return Error("unknown method `" + std::string(method) + "`");
}

}  // namespace zorbel
