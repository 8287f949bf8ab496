#include "zorbel/session/worker_state.h"

#include "zorbel/base_names.h"
#include "zorbel/brand.h"
#include "zorbel/session/registry.h"
#include "zorbel/session/store.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace zorbel {

namespace asio = boost::asio;

std::string error_chain_text(const Error& e) { return e.full(); }

asio::awaitable<void> run_turn(DaemonSessionsPtr state, SessionHandlePtr handle,
                               CommandQueue::Receiver commands) {
  Worker worker(std::move(state), std::move(handle), std::move(commands));
  co_await worker.run();
}

Worker::Worker(DaemonSessionsPtr state, SessionHandlePtr handle, CommandQueue::Receiver commands)
    : state_(std::move(state)),
      handle_(std::move(handle)),
      commands_(std::move(commands)),
      channel_(EventQueue::make()) {}

asio::awaitable<void> Worker::run() {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  bell_ = std::make_shared<Bell>(ex, 1);
  auto ring = [bell = bell_] { bell->try_send(boost::system::error_code{}); };
  commands_.set_waker(ring);
  channel_.second.set_waker(ring);
  asio::steady_timer timer(ex);
  next_tick_ = SteadyClock::now();  // the first tick comes at once
  bool agent_first = false;

  for (;;) {
    warm_requested_ = false;
    agent_first = !agent_first;
    std::optional<SessionCommand> cmd;
    std::optional<EventQueue::Entry> msg;
    if (agent_first) msg = channel_.second.try_receive();
    if (!msg) cmd = commands_.try_receive();
    if (!msg && !cmd && !agent_first) msg = channel_.second.try_receive();

    if (cmd) {
      if (co_await on_command(std::move(*cmd))) break;
    } else if (msg) {
      co_await on_agent_message(msg->first, std::move(msg->second));
    } else if (commands_.closed()) {
      break;  // every sender is gone: drop everything, the agent included
    } else if (history_due_ && SteadyClock::now() >= *history_due_) {
      save_history();
    } else if (SteadyClock::now() >= next_tick_) {
      ++tick_count_;
      co_await on_tick();
      // A late tick delays the following ones.
      next_tick_ = SteadyClock::now() + kTickPeriod;
    } else {
      timer.expires_at(history_due_ ? std::min(next_tick_, *history_due_) : next_tick_);
      co_await (bell_->async_receive(asio::as_tuple(asio::use_awaitable)) ||
                timer.async_wait(asio::as_tuple(asio::use_awaitable)));
      continue;
    }
    co_await schedule();
  }
  commands_.set_waker(nullptr);
  channel_.second.set_waker(nullptr);
  if (agent_) agent_shutdown();
}

// ------------------------------------------------------------- helpers

void Worker::log(AgentEvent event) {
  const bool kept = !event.get<AgentEvent::Heartbeat>();
  session_event_append(*state_, *handle_, std::move(event));
  if (!kept) return;
  if (++history_unsaved_ >= kHistorySaveEvents) {
    save_history();
  } else if (!history_due_) {
    history_due_ = SteadyClock::now() + kHistorySaveEvery;
  }
}

void Worker::set_status(SessionStatus status) { session_set_status(*state_, *handle_, status); }

void Worker::log_queued(const std::string& turn_id) {
  log(AgentEvent::Queued{turn_id, static_cast<uint64_t>(queue_.size())});
}

void Worker::write_queued() {
  std::lock_guard lock(handle_->meta_mu);
  handle_->meta.queued = queue_.size();
}

void Worker::save_history() {
  history_unsaved_ = 0;
  history_due_.reset();
  (void)session_history_save(*state_, *handle_);
}
void Worker::save_sessions() { (void)sessions_save(*state_); }

void Worker::set_live(bool live) {
  std::lock_guard lock(handle_->meta_mu);
  handle_->meta.live = live;
}

void Worker::log_stopped_tasks() {
  std::optional<std::vector<BackgroundTask>> stopped;
  {
    std::lock_guard lock(handle_->meta_mu);
    stopped = session_stop_running_tasks(handle_->meta);
  }
  if (stopped) log(AgentEvent::Tasks{std::move(*stopped)});
}

namespace {
AgentEvent turn_ended(std::string turn_id, TurnOutcome outcome, std::optional<std::string> error,
                      std::optional<mirvane::base::codec::Value> timing = std::nullopt) {
  AgentEvent::TurnEnded e;
  e.turn_id = std::move(turn_id);
  e.outcome = outcome;
  e.error = std::move(error);
  e.timing = std::move(timing);
  return e;
}

bool is_blank(std::string_view s) {
  for (char c : s)
    if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')) return false;
  return true;
}

std::string trimmed(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}
}  // namespace

// ------------------------------------------------------------- commands

asio::awaitable<bool> Worker::on_command(SessionCommand cmd) {
  if (auto* p = std::get_if<command::Prompt>(&cmd)) {
    co_await on_prompt_async(std::move(*p));
  } else if (std::holds_alternative<command::Abort>(cmd)) {
    co_await on_abort();
  } else if (std::holds_alternative<command::Suspend>(cmd)) {
    if (!turn_ && queue_.empty() && agent_) co_await stop_agent();
  } else if (std::holds_alternative<command::Reconfigure>(cmd)) {
    if (!turn_ && agent_) co_await stop_agent();
  } else if (std::holds_alternative<command::Warm>(cmd)) {
    warm_requested_ = true;
  } else if (auto* a = std::get_if<command::Approve>(&cmd)) {
    co_await on_approve(std::move(*a));
  } else if (auto* c = std::get_if<command::Close>(&cmd)) {
    co_await on_close(std::move(*c));
    co_return true;
  }
  co_return false;
}

asio::awaitable<void> Worker::on_prompt_async(command::Prompt p) {
  QueuedPrompt q{std::move(p.turn_id), std::move(p.text)};
  if (p.mode == "interrupt") {
    if (!turn_) {
      queue_.push_back(std::move(q));
    } else if (agent_) {
      queue_.push_front(std::move(q));
      if (!turn_->abort_requested_at) {
        turn_->abort_requested_at = SteadyClock::now();
        (void)co_await agent_cancel();  // an error here leaves no trace
      }
    } else {
      queue_.push_back(std::move(q));
      log_queued(queue_.back().turn_id);
    }
  } else if (p.mode == "steer") {
    if (!turn_) {
      queue_.push_back(std::move(q));
    } else if (!agent_) {
      queue_.push_back(std::move(q));
      log_queued(queue_.back().turn_id);
    } else {
      auto r = co_await agent_steer(q.text);
      if (r == SteerResult::steered && turn_) {
        log(AgentEvent::Steered{q.turn_id, turn_->turn_id});
      } else {
        queue_.push_back(std::move(q));
        log_queued(queue_.back().turn_id);
      }
    }
  } else {
    queue_.push_back(std::move(q));
    if (turn_) log_queued(queue_.back().turn_id);
  }
}

asio::awaitable<void> Worker::on_abort() {
  std::deque<QueuedPrompt> dropped;
  dropped.swap(queue_);
  for (auto& q : dropped)
    log(turn_ended(std::move(q.turn_id), TurnOutcome::aborted, std::string("cancelled before start")));
  if (turn_ && !turn_->abort_requested_at) {
    turn_->abort_requested_at = SteadyClock::now();
    if (agent_) {
      auto st = co_await agent_cancel();
      if (!st.ok()) log(AgentEvent::Error{"interrupt failed: " + error_chain_text(st.error())});
    }
  }
}

asio::awaitable<void> Worker::stop_agent() {
  agent_shutdown();
  permit_.reset();
  set_live(false);
  log_stopped_tasks();
  set_status(SessionStatus::suspended);
  co_return;
}

asio::awaitable<void> Worker::on_close(command::Close c) {
  const std::string reason = c.daemon_stopping
                                 ? "the " + zorbel_brand().display_name + " daemon stopped"
                                 : std::string("the session was closed");
  if (turn_) {
    Turn t = std::move(*turn_);
    turn_.reset();
    log(turn_ended(t.turn_id, TurnOutcome::aborted, reason, turn_timing_value(t.timing())));
  }
  std::deque<QueuedPrompt> dropped;
  dropped.swap(queue_);
  for (auto& q : dropped) log(turn_ended(std::move(q.turn_id), TurnOutcome::aborted, reason));
  write_queued();
  if (agent_) agent_shutdown();
  permit_.reset();
  set_live(false);
  log_stopped_tasks();
  pending_.clear();  // dropped without events
  {
    std::lock_guard lock(handle_->meta_mu);
    handle_->meta.pending_approvals = 0;
  }
  set_status(SessionStatus::closed);
  // Saved last, so the file holds every event of the session, its closing
  // status included, when the daemon comes back.
  if (c.daemon_stopping) save_history();
  // Refuse later commands before telling the closer it is done, so a prompt
  // sent after the close was confirmed is always answered "session is
  // closed".
  commands_.close();
  c.ack.send(true);
  co_return;
}

// ------------------------------------------------------- agent messages

asio::awaitable<void> Worker::on_agent_message(uint64_t generation, BackendEvent msg) {
  if (generation != generation_) co_return;
  if (turn_) turn_->last_output = SteadyClock::now();
  if (auto* ev = std::get_if<backend::Agent>(&msg)) {
    on_event(std::move(ev->event));
  } else if (auto* nid = std::get_if<backend::NativeId>(&msg)) {
    {
      std::lock_guard lock(handle_->meta_mu);
      handle_->meta.native_id = nid->id;
    }
    save_sessions();
  } else if (auto* ask = std::get_if<backend::PermissionAsk>(&msg)) {
    if (turn_ && !turn_->first_event_ms)
      turn_->first_event_ms = duration_ms(SteadyClock::now() - turn_->started);
    co_await on_permission_request(std::move(*ask));
  } else if (auto* gone = std::get_if<backend::PermissionCancelled>(&msg)) {
    on_permission_withdrawn(gone->request_id);
  } else if (auto* done = std::get_if<backend::TurnDone>(&msg)) {
    if (turn_) co_await on_turn_done(std::move(*done));
  } else if (auto* exited = std::get_if<backend::Exited>(&msg)) {
    on_exited(exited->stderr_text);
  }
}

void Worker::on_event(AgentEvent event) {
  if (turn_) {
    const auto* delta = event.get<AgentEvent::TextDelta>();
    if (delta || event.get<AgentEvent::Reasoning>() || event.get<AgentEvent::ToolStart>()) {
      if (!turn_->first_event_ms)
        turn_->first_event_ms = duration_ms(SteadyClock::now() - turn_->started);
      turn_->retry_seen = false;
      turn_->had_output = true;
    }
    if (delta) {
      if (!delta->text.empty() && !turn_->first_text_ms)
        turn_->first_text_ms = duration_ms(SteadyClock::now() - turn_->started);
      if (!delta->phase) turn_->answer += delta->text;
    }
    if (event.get<AgentEvent::ToolStart>()) turn_->answer.clear();
    if (event.get<AgentEvent::Retrying>()) turn_->retry_seen = true;
  }
  if (const auto* info = event.get<AgentEvent::Info>(); info && info->model) {
    std::lock_guard lock(handle_->meta_mu);
    handle_->meta.current_model = info->model;
  }
  if (const auto* tasks = event.get<AgentEvent::Tasks>()) {
    std::lock_guard lock(handle_->meta_mu);
    handle_->meta.tasks = tasks->tasks;
    handle_->meta.last_active_at = unix_time_ms();
  }
  log(std::move(event));
}

asio::awaitable<void> Worker::on_turn_done(backend::TurnDone done) {
  Turn t = std::move(*turn_);
  turn_.reset();
  session_cancel_permissions(*state_, *handle_, pending_);
  if (co_await retry_check(t, done)) co_return;

  TurnOutcome outcome = done.outcome;
  std::optional<std::string> error = done.error;
  if (t.abort_requested_at) {
    outcome = TurnOutcome::aborted;
    error.reset();
  }
  if (outcome == TurnOutcome::completed) error.reset();
  {
    std::lock_guard lock(handle_->meta_mu);
    handle_->meta.turns += 1;
    handle_->meta.last_active_at = unix_time_ms();
  }
  AgentEvent::TurnEnded ended;
  ended.turn_id = t.turn_id;
  ended.outcome = outcome;
  ended.error = std::move(error);
  if (done.usage) ended.usage = *done.usage;
  ended.timing = turn_timing_value(t.timing());
  if (outcome == TurnOutcome::completed) {
    std::string text = done.text && !is_blank(*done.text) ? *done.text : t.answer;
    text = trimmed(text);
    if (!text.empty()) ended.text = std::move(text);
  }
  if (queue_.empty()) {
    std::lock_guard lock(handle_->meta_mu);
    handle_->meta.status = SessionStatus::idle;
  }
  log(std::move(ended));
  if (queue_.empty()) log(AgentEvent::Status{SessionStatus::idle});
  save_history();
  save_sessions();
}

// ----------------------------------------------------------- scheduling

asio::awaitable<void> Worker::schedule() {
  if (!agent_ && !turn_ && (!queue_.empty() || warm_requested_)) co_await agent_start();
  while (!turn_ && agent_ && !queue_.empty()) co_await start_turn();
  if (!turn_ && agent_ && queue_.empty() && pending_.empty()) set_status(SessionStatus::idle);
  write_queued();
}

asio::awaitable<void> Worker::start_turn() {
  QueuedPrompt q = std::move(queue_.front());
  queue_.pop_front();
  log(AgentEvent::TurnStarted{q.turn_id});
  save_history();
  set_status(SessionStatus::running);
  std::optional<uint64_t> launch = launch_ms_;
  launch_ms_.reset();
  const auto started = SteadyClock::now();
  auto st = co_await agent_send_prompt(q.text);
  if (!st.ok()) {
    log(turn_ended(q.turn_id, TurnOutcome::failed, error_chain_text(st.error())));
    co_return;
  }
  Turn t;
  t.turn_id = std::move(q.turn_id);
  t.text = std::move(q.text);
  t.started = started;
  t.last_output = started;
  t.launch_ms = launch;
  t.warm = !launch.has_value();
  turn_ = std::move(t);
}

}  // namespace zorbel
