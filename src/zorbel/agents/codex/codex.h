// Codex over its app server (JSON-RPC lines): the command and thread
// parameters, the handshake under a daemon-wide lock, the reader that sorts
// responses, server requests, settlements and notifications, the
// notification handler, permission answers, interrupt and shutdown.
#pragma once

#include "zorbel/agents/agent_spec.h"
#include "zorbel/backend_event.h"
#include "zorbel/jsonrpc.h"
#include "zorbel/process_control.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorbel::codex {

// State of one Codex conversation between notifications.
struct TurnState {
  std::mutex mu;
  std::string thread_id;
  std::uint64_t output_limit = 16'384;
  std::optional<std::string> turn_id;
  bool delta_seen = false;
  std::set<std::string> commentary_ids;
  std::vector<std::string> texts;
  std::optional<std::string> last_error;
  std::optional<Json> token_usage;
};

enum class RequestKind { approval, legacy_approval, elicitation };

struct OpenRequest {
  Json id;
  RequestKind kind = RequestKind::approval;
  std::vector<std::string> persist;
};

struct OpenRequests {
  std::mutex mu;
  std::map<std::string, OpenRequest> open;
};

struct Backend {
  std::shared_ptr<AgentChild> child;
  std::string thread_id;
  JsonRpcPeer peer;
  std::shared_ptr<TurnState> state;
  std::shared_ptr<OpenRequests> requests;
  StderrLinesPtr stderr_lines;
};

// app-server -c notify=[] --listen stdio:// and the extra arguments.
AgentCommand app_server_command(const std::filesystem::path& program, const AgentSpec& spec);
// The params of thread/start and thread/resume for the definition.
Json thread_params(const AgentSpec& spec);

// One notification turned into backend events.
std::vector<BackendEvent> handle_notification(const std::string& method, const Json& params,
                                              TurnState& state);

// One server request: approvals are recorded and asked; the rest answered.
void handle_server_request(const JsonRpcPeer& peer, OpenRequests& requests,
                           const EventQueue::Sender& events, std::uint64_t generation,
                           const Json& id, const std::string& method, const Json& params);

// The answer for a recorded request and a decision.
Json permission_answer(const OpenRequest& request, PermissionDecision decision);

asio::awaitable<Result<std::unique_ptr<Backend>>> start_backend(AgentSpec spec,
                                                                EventQueue::Sender events);
// Sends turn/start for a text prompt; the result is the answer's value.
asio::awaitable<Result<Json>> start_turn(Backend& b, std::string text);
asio::awaitable<Status> answer_permission(Backend& b, const std::string& request_id,
                                          PermissionDecision decision);
asio::awaitable<Status> cancel_turn(Backend& b);
void shutdown_backend(std::unique_ptr<Backend> b);

}  // namespace zorbel::codex
