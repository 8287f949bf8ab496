// The session worker: the one task per session that queues, steers or
// interrupts prompts, starts and stops the agent, turns the agent's output
// into logged events, supervises the running turn and answers permission
// requests. Started by session_register.
#pragma once

#include "zorbel/session/daemon_sessions.h"

#include <boost/asio/awaitable.hpp>

namespace zorbel {

// Runs until the command queue closes or the session is closed.
boost::asio::awaitable<void> run_turn(DaemonSessionsPtr state, SessionHandlePtr handle,
                                      CommandQueue::Receiver commands);

}  // namespace zorbel
