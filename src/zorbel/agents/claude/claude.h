// Claude Code in its stream-JSON mode: the message handler that turns its
// output into backend events, the reader with the control protocol
// (initialize, can_use_tool, control_cancel_request), the start with its
// command line and instructions, permission answers, interrupt, shutdown.
#pragma once

#include "zorbel/agents/agent_setup.h"
#include "zorbel/async_mutex.h"
#include "zorbel/backend_event.h"
#include "zorbel/jsonrpc.h"
#include "zorbel/process_control.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorbel::claude {

// How long a start at access "full" waits to see Claude Code running.
inline constexpr std::chrono::seconds kClaudeFullAccessStartCheck{60};

struct StreamState {
  std::vector<BackgroundTask> tasks;
  std::uint64_t output_limit = 16'384;
  bool text_started = false;
};

// One output message (neither control_request nor control_cancel_request)
// turned into backend events: Agent events and TurnDone at a turn's end.
std::vector<BackendEvent> handle_message(StreamState& state, const Value& message);

// The agent's standard input behind a fair lock.
struct Stdin {
  explicit Stdin(asio::posix::stream_descriptor s) : stream(std::move(s)), lock(stream.get_executor()) {}
  asio::posix::stream_descriptor stream;
  AsyncMutex lock;
};

struct PendingInputs {
  std::mutex mu;
  std::map<std::string, Value> inputs;
};

struct Backend {
  std::shared_ptr<AgentChild> child;
  std::optional<std::filesystem::path> instructions_file;
  std::shared_ptr<Stdin> input;
  std::shared_ptr<PendingInputs> pending;
  std::uint64_t interrupts = 0;
  std::string session_id;
  StderrLinesPtr stderr_lines;
  ~Backend();
};

asio::awaitable<Status> write_stdin(const std::shared_ptr<Stdin>& input, Value message);
asio::awaitable<Status> send_prompt(Backend& b, std::string text);

// The command-line arguments for an access level.
std::vector<std::string> access_args(AccessLevel access);
// Every argument after the program: the stream-JSON mode, the access level,
// model and effort, the conversation (resumed when the definition has a
// native id, else `session_id`), `instructions` (the pair that carries the
// session's instructions, or nothing), no persistence for an ephemeral
// session, then the extra arguments.
std::vector<std::string> command_args(const AgentSetup& setup, const std::string& session_id,
                                      const std::vector<std::string>& instructions);
// True for Claude Code versions that take --append-system-prompt-file (2.1+).
bool version_supports_prompt_file(std::string_view version);
// The same for the whole output of `claude --version`: its first line that
// is not blank, trimmed and cut to 160 characters, decides.
bool version_output_supports_prompt_file(std::string_view output);

// Starts Claude Code `program` for the definition: queues the conversation's
// id as NativeId, starts the reader and writes the initialize request
// without waiting for its answer. A program that does not start fails with
// "spawn <program>". At access "full" the start waits (at most
// kClaudeFullAccessStartCheck) for the first output: a CLI that exits
// before it (refusing to skip permissions, as it does as root) fails the
// start with "claude exited at start: " and its standard-error lines.
asio::awaitable<Result<std::unique_ptr<Backend>>> start_backend(std::filesystem::path program,
                                                                AgentSetup setup,
                                                                EventQueue::Sender events);
asio::awaitable<Status> answer_permission(Backend& b, const std::string& request_id,
                                          PermissionDecision decision);
asio::awaitable<Status> cancel_turn(Backend& b);
void shutdown_backend(std::unique_ptr<Backend> b);

}  // namespace zorbel::claude
