#include "zorbel/daemon/neighbours.h"

#include "zorbel/machine/executions.h"
#include "zorbel/machine/provider_tools.h"
#include "zorbel/session/registry.h"
#include "zorbel/session/store.h"
#include "zorbel/session/sweep.h"

namespace zorbel {

using mirvane::base::codec::Value;

CallerIdentity daemon_caller(const RequestOrigin& origin) {
  return origin.hub ? CallerIdentity::hub(origin.hub->url, origin.hub->share_local)
                    : CallerIdentity::local();
}

std::vector<SessionMeta> daemon_sessions_meta(DaemonState& state) {
  return sessions_list_meta(*state.sessions);
}

bool daemon_session_visible(const RequestOrigin& origin, const SessionMeta& meta) {
  return session_visible_to(daemon_caller(origin), meta);
}

uint64_t daemon_sessions_live(DaemonState& state) { return sessions_count_live(*state.sessions); }

std::pair<uint64_t, uint64_t> daemon_executions_running(DaemonState& state,
                                                        const RequestOrigin& origin) {
  auto [own, others] = executions_count_running(state.machine.executions, origin.link());
  return {own, others};
}

boost::asio::awaitable<Value> daemon_sessions_sweep(DaemonState& state, bool idle) {
  co_return co_await sessions_sweep(state.sessions, idle);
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

std::optional<std::string> daemon_session_resolve_id(DaemonState& state,
                                                     std::string_view reference) {
  return session_resolve_id(*state.sessions, reference);
}

}  // namespace zorbel

namespace zorbel {

void daemon_state_attach_sessions(DaemonState& state) { sessions_load(state.sessions); }

boost::asio::awaitable<void> daemon_state_detach_sessions(DaemonState& state) {
  co_await sessions_stop_all(state.sessions);
}

}  // namespace zorbel
