// Agents that run one process per prompt (Cursor Agent and Pi): the prompt
// goes on the command line or standard input, the agent prints its progress
// as one JSON object per line and exits when the turn is over. The
// conversation continues through the agent's own session id, which each run
// reports and the next run is given back.
#pragma once

#include "base/result.h"
#include "zorbel/agents/agent_setup.h"
#include "zorbel/agents/stderr_tail.h"
#include "zorbel/backend_event.h"
#include "zorbel/agent_json.h"
#include "zorbel/process_control.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorbel::oneshot {

namespace asio = boost::asio;
using mirvane::base::Result;
using mirvane::base::Status;

// The agent's own session id, kept from run to run. `saved`: the agent has
// stored that session, so a later run can continue it. Pi reports its id
// at once but writes the session only with its first answer: a run stopped
// before then leaves an id that names nothing.
struct SessionSlot {
  std::mutex mu;
  std::optional<std::string> id;
  bool saved = false;
};

// The notice a run gets when the session it would continue was never saved
// (its first turn was stopped first): it starts a new session instead.
inline constexpr const char* kUnsavedSessionNotice =
    "The previous turn stopped before the agent saved its session, so this message starts a new "
    "session.";

// The process of the turn that runs now, if any. The mutex is held only to
// put a process in or take it out, never across a wait: a turn's end, a
// cancel and a new turn each act on the process they took.
struct ChildSlot {
  std::mutex mu;
  std::shared_ptr<AgentChild> child;
};

// What one turn's output lines said so far, reported when the turn ends.
struct TurnState {
  // The answer to report at the end when none was streamed.
  std::optional<std::string> final_text;
  // The failure the agent itself reported.
  std::optional<std::string> error;
  // The agent's last token-usage value, unchanged (null included).
  std::optional<Value> usage;
  // Set once answer text went out as text_delta events.
  bool text_streamed = false;
  // Set once the agent finished an answer (Pi has then saved its session).
  bool answered = false;
};

// A turn's state as its output reader and its end share it.
struct SharedTurnState {
  std::mutex mu;
  TurnState state;
};

// The backend of a one-shot agent. Making it starts nothing; every turn
// starts a process. Dropping it kills the process of a running turn.
struct Backend {
  // A backend of the executable for the definition, with the definition's
  // native id as the session to continue.
  Backend(std::filesystem::path program, AgentSetup setup, EventQueue::Sender events);
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  ~Backend();

  std::filesystem::path program;
  AgentSetup setup;  // protocol is cursor or pi
  EventQueue::Sender events;
  std::shared_ptr<SessionSlot> session = std::make_shared<SessionSlot>();
  std::shared_ptr<ChildSlot> child = std::make_shared<ChildSlot>();
};

// Resolves the executable and makes the backend, with the definition's
// native id as the session to continue. No process is started.
asio::awaitable<Result<std::unique_ptr<Backend>>> start_backend(AgentSetup setup,
                                                                EventQueue::Sender events);

// The command-line arguments of one run: the definition's own arguments,
// the dialect's flags, the session to continue, the model, the extra
// arguments, and for Cursor Agent the prompt.
std::vector<std::string> turn_args(const AgentSetup& setup,
                                   const std::optional<std::string>& session_id,
                                   const std::string& prompt);

// Starts the process of one turn with the prompt, its output reader and the
// task that reports its end, then returns without waiting for the turn. The
// turn's events arrive on the backend's queue: the events of its output
// lines, at most one final text_delta, then TurnDone. A session id that was
// reported but never saved is not continued: the run starts a new session,
// its events led by an error event with kUnsavedSessionNotice. Fails with "spawn
// <program>" when the process does not start, or with the error of writing
// the prompt (Pi), which kills the process.
asio::awaitable<Status> start_turn(Backend& b, std::string prompt);

// One output line turned into 0, 1 or 2 events appended to `out`, with the
// turn's state updated. No input or output of its own.
void map_line(std::vector<BackendEvent>& out, ProtocolKind kind, const Value& line,
              TurnState& state, std::uint64_t output_limit);

// Reads the turn's standard output line by line until it ends and sends the
// events of each line; a reported session id is also kept in `session`,
// saved at once for Cursor Agent and once the answer is done for Pi.
asio::awaitable<void> stdout_task(asio::posix::stream_descriptor output,
                                  std::shared_ptr<SharedTurnState> state,
                                  std::shared_ptr<SessionSlot> session, EventQueue::Sender events,
                                  std::uint64_t output_limit, std::uint64_t generation,
                                  ProtocolKind kind);

// Waits for the output reader `reading`, then for `child` to exit, and sends
// the final text (when none was streamed) and TurnDone: "completed" on exit
// code 0 without a reported error; "aborted" when `child` was no longer in
// the slot (a cancel or a newer turn took it); else "failed" with the
// agent's error, its last standard-error lines or the exit status.
asio::awaitable<void> finish_task(asio::awaitable<void> reading, std::shared_ptr<AgentChild> child,
                                  std::shared_ptr<ChildSlot> slot,
                                  std::shared_ptr<SharedTurnState> state,
                                  EventQueue::Sender events, StderrTail stderr_tail,
                                  std::uint64_t generation);

// Takes the running turn's process out of the slot and kills its tree.
// Nothing happens when no turn runs. Never fails.
void kill_child(Backend& b);

// One-shot agents ask for no permissions: nothing is written.
asio::awaitable<Status> answer_permission(Backend& b, const std::string& request_id,
                                          PermissionDecision decision);
// Kills the running turn's process; the turn then ends "aborted". Succeeds.
asio::awaitable<Status> cancel_turn(Backend& b);
// Kills the running turn's process and drops the backend.
void shutdown_backend(std::unique_ptr<Backend> b);

}  // namespace zorbel::oneshot
