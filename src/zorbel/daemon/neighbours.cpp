#include "zorbel/daemon/neighbours.h"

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

std::pair<uint64_t, uint64_t> daemon_executions_running(DaemonState&, const RequestOrigin&) {
  return {0, 0};
}

boost::asio::awaitable<Value> daemon_sessions_sweep(DaemonState&, bool) {
  Value out = Value::object();
  out.set("suspended", Value::array());
  out.set("removed", Value::array());
  co_return out;
}

void daemon_executions_expire(DaemonState&) {}

boost::asio::awaitable<void> daemon_executions_shutdown(DaemonState&) { co_return; }

std::vector<std::string> daemon_provider_tool_names() { return {}; }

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
