// The one handle of a session's agent, whatever protocol it speaks: its
// start, permission answers, turn cancellation and shutdown. Prompts go
// through the protocol's own backend (acp::prompt_turn, claude::send_prompt,
// codex::start_turn, oneshot::start_turn), reached with std::get on the
// handle.
// agents/backends/ holds what knows every protocol at once (this handle, the
// model probes, the agent list); the protocols (acp/, claude/, codex/,
// oneshot/) sit below it and include only agents/ itself.
#pragma once

#include "base/result.h"
#include "zorbel/agents/acp/acp.h"
#include "zorbel/agents/agent_setup.h"
#include "zorbel/agents/claude/claude.h"
#include "zorbel/agents/codex/codex.h"
#include "zorbel/agents/oneshot/oneshot.h"
#include "zorbel/backend_event.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace zorbel {

// Owned by the session's turn engine. Dropping it ends the agent process
// (kill on drop). An empty pointer (a handle moved from) is a backend that
// has gone: answers and cancels do nothing.
using AgentBackend =
    std::variant<std::unique_ptr<claude::Backend>, std::unique_ptr<codex::Backend>,
                 std::unique_ptr<acp::Backend>, std::unique_ptr<oneshot::Backend>>;

// Finds the agent's executable, then starts the backend of its protocol:
// Claude Code and Codex processes with their readers and opening exchange,
// an ACP agent with its handshake; a one-shot agent (Cursor Agent, Pi)
// starts nothing until its first prompt. The events of the backend (NativeId first
// among them) go to `events` stamped with the definition's
// backend_generation. An executable that is not found fails with
// "agent `<id>` is not installed (looked for <commands> on PATH)" before
// anything starts.
boost::asio::awaitable<mirvane::base::Result<AgentBackend>> start_backend_session(
    AgentSetup setup, EventQueue::Sender events);

// Answers the agent's open question `request_id` with the decision, in the
// form its protocol expects. A question that is no longer open (answered,
// withdrawn, never asked) writes nothing and succeeds; a question is answered
// at most once. A failed write is returned.
boost::asio::awaitable<mirvane::base::Status> answer_permission(AgentBackend& backend,
                                                                const std::string& request_id,
                                                                PermissionDecision decision);

// Asks the agent to stop its running turn and returns without waiting for
// the turn to end: Claude Code gets an interrupt request, Codex
// turn/interrupt ("no active turn" when none runs), an ACP agent has its
// open questions cancelled and then session/cancel; a one-shot turn's
// process is killed (nothing happens when none runs).
boost::asio::awaitable<mirvane::base::Status> cancel_turn(AgentBackend& backend);

// The process id of the backend's agent process while it runs; none for a
// one-shot agent between its turns and for a backend that has gone.
std::optional<pid_t> backend_pid(const AgentBackend& backend);

// Ends the agent process with everything it started and drops the handle.
// Never fails; a process that already ended is fine.
void shutdown_backend(AgentBackend backend);

}  // namespace zorbel
