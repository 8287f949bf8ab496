// Codex over its app server (JSON-RPC lines), the process side: the
// handshake under a daemon-wide lock, thread start and resume, the reader
// that sorts responses, server requests, settlements and notifications,
// permission answers, interrupt and shutdown.
#pragma once

#include "zorbel/agents/agent_setup.h"
#include "zorbel/agents/codex/notifications.h"
#include "zorbel/agents/codex/requests.h"
#include "zorbel/backend_event.h"
#include "zorbel/jsonrpc.h"
#include "zorbel/process_control.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorbel::codex {

// The backend handle of one Codex app-server process. Dropping it kills
// the process (with its group).
struct Backend {
  std::shared_ptr<AgentChild> child;
  std::string thread_id;
  JsonRpcPeer peer;
  std::shared_ptr<CodexTurnState> state;
  std::shared_ptr<CodexOpenRequests> requests;
  StderrLinesPtr stderr_lines;
};

// Starts the app server `program` for the definition, runs the handshake and
// starts or resumes the thread. A program that does not start fails with
// "spawn <program>"; a later failure kills the process tree and its error
// ends with what the app server last wrote on standard error.
asio::awaitable<Result<std::unique_ptr<Backend>>> start_backend(std::filesystem::path program,
                                                                AgentSetup setup,
                                                                EventQueue::Sender events);
// Sends turn/start for a text prompt; the result is the answer's value.
asio::awaitable<Result<Value>> start_turn(Backend& b, std::string text);
asio::awaitable<Status> answer_permission(Backend& b, const std::string& request_id,
                                          PermissionDecision decision);
asio::awaitable<Status> cancel_turn(Backend& b);
void shutdown_backend(std::unique_ptr<Backend> b);

// initialize, then initialized, under the daemon-wide handshake lock that
// every Codex start and model probe shares (held only for that exchange).
asio::awaitable<Status> handshake(const JsonRpcPeer& peer);

}  // namespace zorbel::codex
