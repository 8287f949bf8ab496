// Ageing sessions: the sweep that suspends idle live sessions and closes
// sessions idle past their time to live, the close of one session, and the
// stop of every session when the daemon stops.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "zorbel/session/daemon_sessions.h"

#include <boost/asio/awaitable.hpp>

#include <string_view>

namespace zorbel {

// {"suspended": [ids], "removed": [ids]} in the order acted on. `force`
// suspends every live idle session at once.
boost::asio::awaitable<mirvane::base::codec::Value> sessions_sweep(DaemonSessionsPtr state,
                                                                   bool force);

// Closes the session (its worker aborts what runs and stops the agent),
// removes it, deletes its history file and saves. "no session `<id>`" when
// no session has that id.
boost::asio::awaitable<mirvane::base::Status> session_close(DaemonSessionsPtr state,
                                                            std::string id);

// Sends Close with the daemon-stopping flag and waits for the worker.
boost::asio::awaitable<void> session_stop_for_shutdown(CommandQueue::Sender sender);

// Closes every session concurrently with the daemon-stopping flag, then
// saves sessions.json once.
boost::asio::awaitable<void> sessions_stop_all(DaemonSessionsPtr state);

}  // namespace zorbel
