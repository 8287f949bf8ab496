#include "zorbel/daemon/neighbours.h"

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

std::pair<uint64_t, uint64_t> daemon_executions_running(DaemonState&, const RequestOrigin&) {
  return {0, 0};
}

boost::asio::awaitable<Value> daemon_sessions_sweep(DaemonState& state, bool idle) {
  co_return co_await sessions_sweep(state.sessions, idle);
}

void daemon_executions_expire(DaemonState&) {}

boost::asio::awaitable<void> daemon_executions_shutdown(DaemonState&) { co_return; }

std::vector<std::string> daemon_provider_tool_names() { return {}; }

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
