// What a session's agent backend reports to the session's turn engine: the
// event queue, its messages, the last standard-error lines of the agent
// process, and the quirk codes of a few agents.
#pragma once

#include "zorbel/agent_json.h"
#include "zorbel/protocol/agent_event.h"
#include "zorbel/protocol/turn_outcome.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zorbel {

// Protocol kinds of an agent definition.
enum class ProtocolKind : std::uint8_t { claude = 0, codex = 1, acp = 2, cursor = 3, pi = 4 };

enum class PermissionDecision { allow, allow_session, deny };
const char* permission_decision_text(PermissionDecision d);
std::optional<PermissionDecision> permission_decision_from(std::string_view text);

namespace backend {
// One event of the session's log, as the agent reported it.
struct Agent {
  AgentEvent event;
};
struct NativeId {
  std::string id;
};
struct PermissionAsk {
  std::string request_id;
  std::string tool;
  std::string title;
  std::vector<std::string> options;
  std::optional<Value> input;
};
struct PermissionCancelled {
  std::string request_id;
};
struct TurnDone {
  TurnOutcome outcome = TurnOutcome::failed;
  std::optional<std::string> error;
  std::optional<std::string> text;
  std::optional<Value> usage;
};
// The agent process ended; its last standard-error lines joined by "\n".
struct Exited {
  std::string stderr_text;
};
}  // namespace backend

using BackendEvent = std::variant<backend::Agent, backend::NativeId, backend::PermissionAsk,
                                  backend::PermissionCancelled, backend::TurnDone,
                                  backend::Exited>;

// Builders of the agent events the adapters emit. Values an agent gave as
// JSON (a tool's input, a plan's entries) are kept as they came.
namespace agent_event {
AgentEvent error(std::string message);
AgentEvent info(std::optional<std::string> native_id, std::optional<std::string> model);
AgentEvent plan(const Value& entries);
AgentEvent text_delta(std::string text);
AgentEvent reasoning(std::string text);
AgentEvent retrying(std::string message);
AgentEvent tool_start(std::string call_id, std::string name, const Value& input);
AgentEvent tool_end(std::string call_id, bool ok, std::string output,
                    std::vector<ToolImage> images);
AgentEvent tasks(std::vector<BackgroundTask> tasks);
}  // namespace agent_event

// The unbounded queue from a backend's tasks to its session's turn engine.
// Each entry carries the generation of the backend that sent it.
class EventQueue {
  struct State;

 public:
  using Entry = std::pair<std::uint64_t, BackendEvent>;

  // A sending side; copies are further senders. Sending never waits; after
  // the receiver is gone a message is dropped.
  class Sender {
   public:
    Sender(const Sender&);
    Sender& operator=(const Sender&);
    Sender(Sender&&) noexcept;
    Sender& operator=(Sender&&) noexcept;
    ~Sender();
    void send(std::uint64_t generation, BackendEvent event) const;
    // True once the receiver has been dropped.
    bool closed() const;

   private:
    friend class EventQueue;
    explicit Sender(std::shared_ptr<State> s);
    void release();
    std::shared_ptr<State> s_;
  };

  // The receiving side; dropping it closes the queue.
  class Receiver {
   public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver();
    // The next entry, waiting up to `timeout`; nullopt on time-out or when
    // the queue is empty and every sender is gone.
    std::optional<Entry> receive(std::chrono::steady_clock::duration timeout);
    std::optional<Entry> try_receive();
    // Waits on the runtime for the next entry; nullopt when the queue is
    // empty and every sender is gone.
    boost::asio::awaitable<std::optional<Entry>> async_receive();
    // Number of live senders.
    std::size_t senders() const;
    // Calls `waker` after every send and when the last sender leaves, from
    // the sending thread with the queue's lock held: it must only signal
    // (for instance ring a channel), never block or send here.
    void set_waker(std::function<void()> waker);

   private:
    friend class EventQueue;
    explicit Receiver(std::shared_ptr<State> s) : s_(std::move(s)) {}
    std::shared_ptr<State> s_;
  };

  static std::pair<Sender, Receiver> make();
};

// The last standard-error lines of one agent process (at most 12), shared
// by the collector and the tasks that report them.
class StderrLines {
 public:
  void push(std::string line);
  std::vector<std::string> lines() const;
  // The lines joined with "\n" (no final line feed); "" when none.
  std::string joined() const;
  // How many lines were pushed so far: a mark for joined_since.
  std::size_t pushed() const;
  // As joined(), of the kept lines pushed after pushed() returned `mark`.
  std::string joined_since(std::size_t mark) const;

  static constexpr std::size_t kMaxLines = 12;

 private:
  mutable std::mutex mu_;
  std::deque<std::string> lines_;
  std::size_t pushed_ = 0;
};

using StderrLinesPtr = std::shared_ptr<StderrLines>;

// Quirk codes: 0 instructions on the command line with
// "--append-system-prompt"; 1 and 2 instructions in the ACP handshake's
// "_meta"; 255 none.
inline constexpr std::uint8_t kQuirkNone = 255;
std::uint8_t agent_quirk(std::string_view id, ProtocolKind protocol);

}  // namespace zorbel
