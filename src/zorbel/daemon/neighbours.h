// What the daemon's own methods need of the sessions and the machine tools:
// the session records, the executions' counts, the sweep and the stop of
// running executions.
#pragma once

#include "base/codec/value.h"
#include "zorbel/daemon/daemon_state.h"
#include "zorbel/calls/request_origin.h"
#include "zorbel/protocol/session_meta.h"
#include "zorbel/session/caller.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

namespace zorbel {

// The records of every session, latest activity first.
std::vector<SessionMeta> daemon_sessions_meta(DaemonState& state);

// Whether `origin` may see the session.
bool daemon_session_visible(const RequestOrigin& origin, const SessionMeta& meta);

// The number of live sessions.
uint64_t daemon_sessions_live(DaemonState& state);

// Running executions: (the caller's own, the others'). A local caller owns
// them all.
std::pair<uint64_t, uint64_t> daemon_executions_running(DaemonState& state,
                                                        const RequestOrigin& origin);

// The session sweep: {suspended, removed}.
boost::asio::awaitable<mirvane::base::codec::Value> daemon_sessions_sweep(DaemonState& state,
                                                                          bool idle);

// Forgets finished executions past their retention time.
void daemon_executions_expire(DaemonState& state);

// Closes the executions store to new executions and stops the running ones.
boost::asio::awaitable<void> daemon_executions_shutdown(DaemonState& state);

// The names of the tools the host registered, in registration order.
std::vector<std::string> daemon_provider_tool_names();

}  // namespace zorbel

namespace zorbel {

// The id of the session whose id, else name, is `reference`; none when no
// session matches. No visibility check.
std::optional<std::string> daemon_session_resolve_id(DaemonState& state,
                                                     std::string_view reference);

}  // namespace zorbel

namespace zorbel {

// At start: the saved sessions restored. At retirement: every session
// stopped and the records saved.
void daemon_state_attach_sessions(DaemonState& state);
boost::asio::awaitable<void> daemon_state_detach_sessions(DaemonState& state);

// The sessions' form of a request origin.
CallerIdentity daemon_caller(const RequestOrigin& origin);

}  // namespace zorbel
