// The worker's private state and steps, shared by the files that implement
// it (worker.cpp: the loop, commands, scheduling and turns; worker_agent.cpp:
// agent start and the per-backend operations; worker_permissions.cpp;
// worker_supervision.cpp: tick, abort_turn, exit and the automatic retries).
#pragma once

#include "zorbel/agents/backends/backend.h"
#include "zorbel/session/event_log.h"
#include "zorbel/session/worker.h"

#include <boost/asio/experimental/concurrent_channel.hpp>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zorbel {

using SteadyClock = std::chrono::steady_clock;

struct QueuedPrompt {
  std::string turn_id;
  std::string text;
};

struct Turn {
  std::string turn_id;
  std::string text;
  std::string answer;
  SteadyClock::time_point started;
  SteadyClock::time_point last_output;
  std::optional<uint64_t> first_event_ms;
  std::optional<uint64_t> first_text_ms;
  std::optional<uint64_t> launch_ms;
  bool warm = false;
  std::optional<SteadyClock::time_point> abort_requested_at;
  bool retry_seen = false;
  bool had_output = false;

  TurnTiming timing() const { return {warm, launch_ms, first_event_ms, first_text_ms, started}; }
};

enum class SteerResult { steered, unsupported, failed };

// The tick period and the fixed limits of the supervision.
inline constexpr auto kTickPeriod = std::chrono::seconds(5);
// The history file follows a running session in batches: it is written
// once this many logged events wait, else at most kHistorySaveEvery after
// the first of them, so a crash loses at most that window.
inline constexpr auto kHistorySaveEvery = std::chrono::milliseconds(250);
inline constexpr uint64_t kHistorySaveEvents = 64;
inline constexpr auto kCancelGrace = std::chrono::seconds(10);
inline constexpr auto kStalledAfter = std::chrono::seconds(60);
inline constexpr auto kBudgetWait = std::chrono::seconds(30);
inline constexpr auto kSteerTimeout = std::chrono::seconds(60);

class Worker {
 public:
  using Bell = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

  Worker(DaemonSessionsPtr state, SessionHandlePtr handle, CommandQueue::Receiver commands);
  boost::asio::awaitable<void> run();

 private:
  // worker.cpp
  boost::asio::awaitable<bool> on_command(SessionCommand cmd);  // true: the task ends
  boost::asio::awaitable<void> on_prompt_async(command::Prompt p);
  boost::asio::awaitable<void> on_abort();
  boost::asio::awaitable<void> stop_agent();
  boost::asio::awaitable<void> on_close(command::Close c);
  boost::asio::awaitable<void> on_agent_message(uint64_t generation, BackendEvent msg);
  void on_event(AgentEvent event);
  boost::asio::awaitable<void> on_turn_done(backend::TurnDone done);
  boost::asio::awaitable<void> schedule();
  boost::asio::awaitable<void> start_turn();
  void log(AgentEvent event);
  void set_status(SessionStatus status);
  void log_queued(const std::string& turn_id);
  void write_queued();
  void save_history();
  void save_sessions();
  void log_stopped_tasks();
  void set_live(bool live);

  // worker_agent.cpp
  boost::asio::awaitable<void> agent_start();
  boost::asio::awaitable<mirvane::base::Status> agent_send_prompt(const std::string& text);
  boost::asio::awaitable<SteerResult> agent_steer(const std::string& text);
  boost::asio::awaitable<mirvane::base::Status> agent_cancel();
  void agent_shutdown();

  // worker_permissions.cpp
  boost::asio::awaitable<void> on_permission_request(backend::PermissionAsk ask);
  void on_permission_withdrawn(const std::string& agent_request_id);
  boost::asio::awaitable<void> on_approve(command::Approve a);
  boost::asio::awaitable<void> expire_permissions();
  void write_pending();

  // worker_supervision.cpp
  boost::asio::awaitable<void> on_tick();
  boost::asio::awaitable<void> abort_turn(std::string reason);
  void on_exited(const std::string& message);
  // True when a retry took over the turn's end.
  boost::asio::awaitable<bool> retry_check(const Turn& turn, const backend::TurnDone& done);
  void drop_agent_for_retry();

  DaemonSessionsPtr state_;
  SessionHandlePtr handle_;
  CommandQueue::Receiver commands_;
  // The agent channel: every agent started gets a copy of the sender.
  std::pair<EventQueue::Sender, EventQueue::Receiver> channel_;
  std::shared_ptr<Bell> bell_;

  std::deque<QueuedPrompt> queue_;
  std::optional<Turn> turn_;
  std::optional<AgentBackend> agent_;
  // The process id reported for agent_ when it started.
  std::optional<pid_t> agent_pid_;
  std::optional<ProcessBudget::Permit> permit_;
  uint64_t generation_ = 0;
  std::map<std::string, PendingPermission> pending_;
  std::optional<uint64_t> launch_ms_;
  bool warm_requested_ = false;
  bool not_found_retried_ = false;
  uint64_t tick_count_ = 0;
  SteadyClock::time_point next_tick_;
  // Logged events the history file does not hold yet, and when it is due.
  uint64_t history_unsaved_ = 0;
  std::optional<SteadyClock::time_point> history_due_;
};

// The error's message followed by its causes, each after ": ".
std::string error_chain_text(const mirvane::base::Error& e);

}  // namespace zorbel

namespace zorbel {
// True for an error text of a rejected key or an unpaid account.
bool agent_auth_error(std::string_view text);
}  // namespace zorbel
