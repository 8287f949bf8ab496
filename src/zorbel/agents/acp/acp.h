// Agent Client Protocol backends: the handshake that opens or resumes the
// agent's conversation, the reader that turns its output into backend
// events and permission questions, the prompt turn, the exit watcher, the
// permission answers, cancellation and shutdown.
#pragma once

#include "zorbel/agents/agent_setup.h"
#include "zorbel/backend_event.h"
#include "zorbel/jsonrpc.h"
#include "zorbel/process_control.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorbel::acp {

inline constexpr std::chrono::hours kPromptTimeout{24};

// Shared by the handshake, the reader, the prompt task and the turn engine;
// the mutex is held only for a few field reads and writes.
struct SessionState {
  std::mutex mu;
  std::optional<Value> last_usage;
  std::set<std::string> seen_tool_calls;
  std::uint64_t output_limit = 16'384;
  bool ready = false;
  bool text_open = false;
};

// An open permission question of the agent.
struct OpenPermission {
  Value id;                   // the JSON-RPC id as the agent sent it
  std::vector<Value> options;
};

struct OpenPermissions {
  std::mutex mu;
  std::map<std::string, OpenPermission> open;
};

// The backend handle of one ACP agent process. Dropping it kills the
// process (with its group).
struct Backend {
  std::shared_ptr<AgentChild> child;
  std::string session_id;
  std::string agent_id;
  JsonRpcPeer peer;
  std::shared_ptr<SessionState> state;
  std::shared_ptr<OpenPermissions> permissions;
  EventQueue::Sender events;
  std::uint64_t generation = 0;
  StderrLinesPtr stderr_lines;
};

// Mode ids tried, in order, for an access level.
std::vector<std::string> mode_candidates(AccessLevel access);

// The params with "_meta" appended when there is a meta value.
Value attach_meta(const std::optional<Value>& meta, Value params);

// Runs the handshake: initialize; session/resume, session/load or
// session/new; mode, model and effort. Sets the session id and `ready`.
asio::awaitable<Status> initialize(Backend& backend, const AgentSetup& setup);

// One session/update "update" turned into agent events.
std::vector<AgentEvent> handle_update(const Value& update, SessionState& state);
std::string content_text(const Value& value);

// Reads the agent's output until it ends.
asio::awaitable<void> reader_task(FrameReader reader, JsonRpcPeer peer,
                                  std::shared_ptr<SessionState> state,
                                  std::shared_ptr<OpenPermissions> permissions,
                                  EventQueue::Sender events, std::uint64_t generation);

// Sends session/prompt and queues TurnDone when the reply comes.
asio::awaitable<void> prompt_turn(Value params, JsonRpcPeer peer,
                                  std::shared_ptr<SessionState> state, EventQueue::Sender events,
                                  std::uint64_t generation);

// The params of one text prompt, after clearing the turn's state.
Value begin_prompt(Backend& backend, std::string text);

// Short form of an agent's error text (the embedded "message" when there is
// one).
std::string error_text(std::string_view message);

// Answers an open permission question; answering one that is no longer
// open writes nothing.
asio::awaitable<Status> answer_permission(Backend& backend, const std::string& request_id,
                                          PermissionDecision decision);
// The ACP answer object for a decision over the offered options.
Value permission_outcome(const std::vector<Value>& options, PermissionDecision decision);

// Cancels open permission questions, then sends session/cancel.
asio::awaitable<Status> cancel_turn(Backend& backend);

// Starts the agent's executable `program` for the definition and runs the
// handshake. A program that does not start fails with "spawn <program>"; on
// a failed handshake the process tree is killed and its error returned.
asio::awaitable<Result<std::unique_ptr<Backend>>> start_backend(std::filesystem::path program,
                                                                AgentSetup setup,
                                                                EventQueue::Sender events);

// Ends the process and its tree.
void shutdown_backend(std::unique_ptr<Backend> backend);

}  // namespace zorbel::acp
