#include "zorbel/daemon/neighbours.h"

#include "zorbel/machine/executions.h"
#include "zorbel/machine/provider_tools.h"

namespace zorbel {

using mirvane::base::codec::Value;

std::vector<SessionMeta> daemon_sessions_meta(DaemonState&) { return {}; }

bool daemon_session_visible(const RequestOrigin& origin, const SessionMeta& meta) {
  if (origin.is_local()) return true;
  if (meta.visibility == "local") return false;
  if (meta.origin == origin.hub->url) return true;
  return origin.hub->share_local && meta.origin == "local";
}

uint64_t daemon_sessions_live(DaemonState&) { return 0; }

std::pair<uint64_t, uint64_t> daemon_executions_running(DaemonState& state,
                                                        const RequestOrigin& origin) {
  auto [own, others] = executions_count_running(state.machine.executions, origin.link());
  return {own, others};
}

boost::asio::awaitable<Value> daemon_sessions_sweep(DaemonState&, bool) {
  Value out = Value::object();
  out.set("suspended", Value::array());
  out.set("removed", Value::array());
  co_return out;
}

void daemon_executions_expire(DaemonState& state) { executions_expire(state.machine.executions); }

boost::asio::awaitable<void> daemon_executions_shutdown(DaemonState& state) {
  co_await executions_shutdown(state.machine.executions);
}

std::vector<std::string> daemon_provider_tool_names() {
  std::vector<std::string> names;
  for (const auto& provider : providers_snapshot())
    for (const auto& tool : provider->tools()) names.push_back(tool.name);
  return names;
}

}  // namespace zorbel

namespace zorbel {

std::optional<std::string> daemon_session_resolve_id(DaemonState&, std::string_view) {
  return std::nullopt;
}

}  // namespace zorbel

namespace zorbel {

void daemon_state_attach_sessions(DaemonState&) {}
void daemon_state_detach_sessions(DaemonState&) {}

}  // namespace zorbel
