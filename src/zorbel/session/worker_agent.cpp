// Starting the session's agent under the process budget, and the operations
// on an attached agent, per backend: hand over a prompt, steer, cancel, shut
// down.
#include "zorbel/agents/catalog.h"
#include "zorbel/base_names.h"
#include "zorbel/session/registry.h"
#include "zorbel/session/worker_state.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <memory>
#include <mutex>
#include <optional>

namespace zorbel {

namespace asio = boost::asio;
using mirvane::base::Status;

namespace {

// The first process a start of the session's agent spawns, told to the
// embedding program before it runs; later spawns (a one-shot agent's turns)
// are not this start's.
struct FirstSpawn {
  std::mutex mu;
  bool open = true;
  std::optional<pid_t> pid;
};

}  // namespace

asio::awaitable<void> Worker::agent_start() {
  const bool work_waiting = !queue_.empty();
  std::string id;
  {
    std::lock_guard lock(handle_->meta_mu);
    id = handle_->meta.id;
  }
  if (!permit_) {
    permit_ = state_->budget.try_acquire();
    if (!permit_) {
      if (!work_waiting) co_return;  // a warm-up alone does not wait
      set_status(SessionStatus::waiting);
      agent_evict_idle_session(*state_, id);
      permit_ = co_await state_->budget.acquire_for(kBudgetWait);
      if (!permit_) log(AgentEvent::Error{"process budget exhausted; starting anyway"});
    }
  }
  generation_ = state_->spawn_counter.fetch_add(1);

  const Config config = session_config_snapshot(*state_);
  SessionMeta meta;
  {
    std::lock_guard lock(handle_->meta_mu);
    meta = handle_->meta;
  }
  auto def = agent_catalog_find(config, meta.agent);
  if (meta.ephemeral && meta.native_id)
    log(AgentEvent::Error{"ephemeral session: the agent restarted without its earlier context"});
  set_status(SessionStatus::starting);
  const auto start = SteadyClock::now();

  Result<AgentBackend> started = Error("agent is no longer configured");
  auto first = std::make_shared<FirstSpawn>();
  if (def) {
    AgentSetup setup = agent_setup_from_def(*def);
    setup.cwd = meta.cwd;
    setup.access = meta.access;
    setup.extra_args = meta.extra_args;
    setup.model = meta.model;
    setup.effort = meta.effort;
    if (!meta.ephemeral) setup.native_id = meta.native_id;
    setup.instructions = meta.instructions;
    setup.isolation_home = meta.agent_home;
    setup.delegation = meta.delegation;
    setup.tool_output_limit = config.tool_output_limit;
    setup.backend_generation = generation_;
    setup.ephemeral = meta.ephemeral;
    // The CLI's own login instead of API keys from the environment.
    setup.clear_anthropic_env =
        meta.use_login || (def->protocol == ProtocolKind::claude && state_->claude_use_login.load());
    // What the embedding program gives the session's agent (the endpoint
    // of the thread it works for).
    for (auto& kv : state_->agent_env(meta.name)) setup.env.push_back(std::move(kv));
    // The agent's process is told before it runs, so that what it starts at
    // once (its tool servers) is known to work for this session. Only while
    // this start runs (the state is this worker's then), and without owning
    // the state: a backend keeps its setup.
    setup.on_spawned = [first, state = state_.get(), name = meta.name](pid_t pid) {
      std::lock_guard lock(first->mu);
      if (!first->open || first->pid) return;
      first->pid = pid;
      state->agent_started(name, pid);
    };
    started = co_await start_backend_session(std::move(setup), channel_.first);
  }
  std::optional<pid_t> spawned;
  {
    std::lock_guard lock(first->mu);
    first->open = false;
    spawned = first->pid;
  }

  if (started.ok()) {
    agent_ = std::move(*started);
    agent_pid_ = backend_pid(*agent_);
    // The process the backend ended up with, where it is not the one told.
    if (spawned && spawned != agent_pid_) state_->agent_ended(*spawned);
    if (agent_pid_ && agent_pid_ != spawned) state_->agent_started(meta.name, *agent_pid_);
    set_live(true);
    if (work_waiting)
      launch_ms_ = duration_ms(SteadyClock::now() - start);
    else
      launch_ms_.reset();
    set_status(SessionStatus::idle);
    co_return;
  }
  if (spawned) state_->agent_ended(*spawned);
  permit_.reset();
  const std::string why = error_chain_text(started.error());
  if (!queue_.empty()) {
    QueuedPrompt q = std::move(queue_.front());
    queue_.pop_front();
    AgentEvent::TurnEnded e;
    e.turn_id = std::move(q.turn_id);
    e.outcome = TurnOutcome::failed;
    e.error = why;
    log(std::move(e));
  } else {
    log(AgentEvent::Error{"warm-up failed: " + why});
  }
  set_status(SessionStatus::suspended);
}

namespace {

Value text_input(const std::string& text) {
  return Value(codec::Array{
      Value(codec::Object{{"type", "text"}, {"text", text}, {"text_elements", Value::array()}})});

}

}  // namespace

asio::awaitable<Status> Worker::agent_send_prompt(const std::string& text) {
  if (!agent_) co_return Error("no agent");
  if (auto* c = std::get_if<std::unique_ptr<claude::Backend>>(&*agent_); c && *c)
    co_return co_await claude::send_prompt(**c, text);
  if (auto* x = std::get_if<std::unique_ptr<codex::Backend>>(&*agent_); x && *x) {
    auto& b = **x;
    auto r = co_await codex::start_turn(b, text);
    if (!r.ok()) co_return std::move(r).error();
    const Value* turn = codec::member(*r, "turn");
    if (const std::string* turn_id = turn ? json_str(*turn, "id") : nullptr) {
      std::lock_guard lock(b.state->mu);
      b.state->turn_id = *turn_id;
    }

    co_return Status();
  }
  if (auto* a = std::get_if<std::unique_ptr<acp::Backend>>(&*agent_); a && *a) {
    auto& b = **a;
    Value params = acp::begin_prompt(b, text);
    // The answer comes back as TurnDone; the hand-over does not wait for it.
    asio::co_spawn(state_->executor,
                   acp::prompt_turn(std::move(params), b.peer, b.state, b.events, b.generation),
                   asio::detached);
    co_return Status();
  }
  if (auto* o = std::get_if<std::unique_ptr<oneshot::Backend>>(&*agent_); o && *o)
    co_return co_await oneshot::start_turn(**o, text);
  co_return Error("no agent");
}

asio::awaitable<SteerResult> Worker::agent_steer(const std::string& text) {
  if (!agent_) co_return SteerResult::unsupported;
  if (auto* c = std::get_if<std::unique_ptr<claude::Backend>>(&*agent_); c && *c) {
    auto st = co_await claude::send_prompt(**c, text);
    co_return st.ok() ? SteerResult::steered : SteerResult::failed;
  }
  if (auto* x = std::get_if<std::unique_ptr<codex::Backend>>(&*agent_); x && *x) {
    auto& b = **x;
    std::optional<std::string> active;
    {
      std::lock_guard lock(b.state->mu);
      active = b.state->turn_id;
    }
    if (!active) co_return SteerResult::failed;  // "no active turn"
    Value params(codec::Object{{"threadId", b.thread_id}, {"expectedTurnId", *active}, {"input", text_input(text)}});
    auto r = co_await b.peer.request("turn/steer", std::move(params), kSteerTimeout);
    co_return r.ok() ? SteerResult::steered : SteerResult::failed;
  }
  co_return SteerResult::unsupported;
}

asio::awaitable<Status> Worker::agent_cancel() {
  if (!agent_) co_return Status();
  co_return co_await cancel_turn(*agent_);
}

void Worker::agent_shutdown() {
  if (!agent_) return;
  AgentBackend b = std::move(*agent_);
  agent_.reset();
  shutdown_backend(std::move(b));
  if (auto pid = std::exchange(agent_pid_, std::nullopt)) state_->agent_ended(*pid);
}

}  // namespace zorbel
