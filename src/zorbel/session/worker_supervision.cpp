// Supervision of the running turn: the tick with its heartbeats and its
// three kill limits, the agent's exit, and the two automatic retries (API
// key rejected; conversation not found).
#include "zorbel/agents/catalog.h"
#include "zorbel/agents/shell_env.h"
#include "zorbel/session/registry.h"
#include "zorbel/session/store.h"
#include "zorbel/session/worker_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace zorbel {

namespace asio = boost::asio;

namespace {

// A duration of exactly `secs` seconds is not more than it.
bool more_than(SteadyClock::duration d, uint64_t secs) {
  return d > std::chrono::seconds(static_cast<std::chrono::seconds::rep>(secs));
}

std::string trim_ws(std::string_view s) {
  // The parameter is unsigned char because std::isspace is undefined for negative values, which a
  // plain char above 127 may have.
  auto ws = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && ws(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && ws(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// Searches a lowercased copy for fixed fragments, so a new fragment must be written in lower case
// or it can never match.
bool agent_auth_error(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view needle : {"credit balance is too low", "connectors are disabled because",
                                  "auth source", "invalid api key", "invalid x-api-key"})
    if (lower.find(needle) != std::string::npos) return true;
  return false;
}

asio::awaitable<void> Worker::on_tick() {
  const Config config = session_config_snapshot(*state_);
  // Runs before the check for a turn, so requests lapse without one too, and the pending_.empty()
  // tests below see the map after expiry.
  co_await expire_permissions();
  if (!turn_) co_return;
  const auto now = SteadyClock::now();
  const auto idle = now - turn_->last_output;
  const auto elapsed = now - turn_->started;
  // With a tick every 5 seconds, every third count is a heartbeat about each 15 seconds. Its last
  // field marks a stall: over 60 seconds without output and no permission request pending.
  if (tick_count_ % 3 == 0)
    log(AgentEvent::Heartbeat{turn_->turn_id, duration_ms(elapsed), duration_ms(idle),
                              idle > kStalledAfter && pending_.empty()});

  std::optional<std::string> reason;
  // The first limit that applies gives the reason, the cancel grace before the others. A pending
  // permission request holds off the stall limit but not the limit on the whole turn; a configured
  // limit of 0 is off.
  if (turn_->abort_requested_at && now - *turn_->abort_requested_at > kCancelGrace) {
    reason = "";
  } else if (turn_->retry_seen && config.stall_timeout_secs != 0 &&
             more_than(idle, config.stall_timeout_secs) && pending_.empty()) {
    reason = fmt::format("stalled: no output for {}s after a model retry",
                         std::chrono::duration_cast<std::chrono::seconds>(idle).count());
  } else if (config.turn_timeout_secs != 0 && more_than(elapsed, config.turn_timeout_secs)) {
    reason = fmt::format("turn exceeded {}s", config.turn_timeout_secs);
  }
  if (reason) co_await abort_turn(std::move(*reason));
}

// Needs a running turn, since turn_ is dereferenced unchecked. The agent is shut down before its
// permit is given back, so the budget slot is not free while the agent is still attached.
asio::awaitable<void> Worker::abort_turn(std::string reason) {
  agent_shutdown();
  permit_.reset();
  set_live(false);
  log_stopped_tasks();
  session_cancel_permissions(*state_, *handle_, pending_);
  Turn t = std::move(*turn_);
  turn_.reset();
  AgentEvent::TurnEnded e;
  e.turn_id = t.turn_id;
  // An empty reason records a cancelled turn without error text; any other text makes it a failure
  // and becomes its error.
  if (reason.empty()) {
    e.outcome = TurnOutcome::aborted;
  } else {
    e.outcome = TurnOutcome::failed;
    e.error = std::move(reason);
  }
  e.timing = turn_timing_value(t.timing());
  log(std::move(e));
  save_history();
  set_status(SessionStatus::suspended);
  co_return;
}

void Worker::on_exited(const std::string& message) {
  // The process is gone: drop the handle (its shutdown kills nothing alive).
  agent_shutdown();
  permit_.reset();
  set_live(false);
  log_stopped_tasks();
  session_cancel_permissions(*state_, *handle_, pending_);
  if (turn_) {
    Turn t = std::move(*turn_);
    turn_.reset();
    AgentEvent::TurnEnded e;
    e.turn_id = t.turn_id;
    // An exit after an abort request counts as the abort taking effect, not as a failure.
    if (t.abort_requested_at) {
      e.outcome = TurnOutcome::aborted;
    } else {
      e.outcome = TurnOutcome::failed;
      // A message "killed\n" gives "agent process exited: killed"; one of only whitespace gives
      // the bare sentence.
      const std::string m = trim_ws(message);
      e.error = m.empty() ? std::string("agent process exited") : "agent process exited: " + m;
    }
    e.timing = turn_timing_value(t.timing());
    log(std::move(e));
    save_history();
  }
  set_status(SessionStatus::suspended);
}

// Logs no TurnEnded and sets no status, unlike abort_turn: the turn goes on under its own id with
// the next agent.
void Worker::drop_agent_for_retry() {
  agent_shutdown();
  permit_.reset();
  set_live(false);
  log_stopped_tasks();
}

asio::awaitable<bool> Worker::retry_check(const Turn& turn, const backend::TurnDone& done) {
  // Once the turn had output, running the prompt again could repeat it, so only a failure without
  // output qualifies.
  if (done.outcome != TurnOutcome::failed || turn.had_output) co_return false;
  const std::string error = done.error.value_or("");
  SessionMeta meta;
  {
    std::lock_guard lock(handle_->meta_mu);
    meta = handle_->meta;
  }

  bool retry = false;
  // The flag set below makes this test false next time, so a session takes this retry once. On the
  // next start agent_start turns either flag into clear_anthropic_env; the one in the state
  // reaches other sessions of the claude protocol too.
  if (!meta.use_login && agent_auth_error(error)) {
    auto def = agent_catalog_find(session_config_snapshot(*state_), meta.agent);
    bool key_set = false;
    for (const char* v : {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN",
                          "ANTHROPIC_BASE_URL"})
      key_set = key_set || env_var_present(v);
    if (def && def->protocol == ProtocolKind::claude && key_set) {
      {
        std::lock_guard lock(handle_->meta_mu);
        handle_->meta.use_login = true;
      }
      state_->claude_use_login = true;
      (void)state_file_save_use_login(*state_);
      log(AgentEvent::Retrying{"API key rejected; retrying with the CLI's own login"});
      retry = true;
    }
  }
  if (!retry && !not_found_retried_ && meta.native_id &&
      error.find("No conversation found with session ID") != std::string::npos) {
    not_found_retried_ = true;
    {
      std::lock_guard lock(handle_->meta_mu);
      // Without the stored id the next start does not ask for the lost conversation again.
      handle_->meta.native_id.reset();
    }
    log(AgentEvent::Error{"the previous conversation was not found; starting a new one"});
    retry = true;
  }
  if (!retry) co_return false;
  drop_agent_for_retry();
  // At the front, so the retried prompt runs before those already waiting.
  queue_.push_front(QueuedPrompt{turn.turn_id, turn.text});
  co_return true;
}

}  // namespace zorbel
