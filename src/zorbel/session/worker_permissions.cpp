// Permission requests of the session's agent: answered at once by the
// session's access level or an earlier allow-for-the-session, else left to
// a client (`Approve`), withdrawn by the agent, or denied when they lapse.
#include "zorbel/base_names.h"
#include "zorbel/session/registry.h"
#include "zorbel/session/store.h"
#include "zorbel/session/worker_state.h"

namespace zorbel {

namespace asio = boost::asio;
using mirvane::base::Status;

// Publishes the size of pending_ to the shared session meta. Each method here that changes the map
// calls it afterwards, so that the count read under meta_mu follows the worker's own map.
void Worker::write_pending() {
  std::lock_guard lock(handle_->meta_mu);
  handle_->meta.pending_approvals = pending_.size();
}

asio::awaitable<void> Worker::on_permission_request(backend::PermissionAsk ask) {
  AccessLevel access = AccessLevel::read_only;
  bool allow_session = false;
  {
    // Copied out in a short scope, so the mutex is not held across the co_await further down.
    std::lock_guard lock(handle_->meta_mu);
    access = handle_->meta.access;
    allow_session = handle_->meta.allow_session;
  }
  const uint64_t timeout_secs = session_config_snapshot(*state_).approval_timeout_secs;
  const std::string request_id = new_short_id();

  std::optional<PermissionDecision> decision;
  std::string decided_by;
  if (access == AccessLevel::full) {
    decision = PermissionDecision::allow;
    decided_by = "policy";
  } else if (access == AccessLevel::read_only) {
    decision = PermissionDecision::deny;
    decided_by = "policy";
  } else if (allow_session) {
    decision = PermissionDecision::allow_session;
    decided_by = "session";
  }
  // A decision can only be delivered to an attached agent. Without one, even a request the policy
  // decides is left pending, and the logged request names no decider.
  const bool answer_now = decision.has_value() && agent_.has_value();

  AgentEvent::PermissionRequest req;
  req.request_id = request_id;
  req.tool = ask.tool;
  req.title = ask.title;
  if (ask.input) req.input = *ask.input;
  req.options = ask.options;
  // Wall-clock milliseconds for the client: a timeout of 300 s adds 300000. The deadline kept in
  // pending_ uses the steady clock instead, so setting the system clock does not move the expiry.
  req.expires_at = unix_time_ms() + timeout_secs * 1000;
  if (answer_now) req.decided_by = decided_by;
  log(std::move(req));

  if (answer_now) {
    (void)co_await answer_permission(*agent_, ask.request_id, *decision);
    log(AgentEvent::PermissionResolved{request_id, permission_decision_text(*decision), decided_by});
  } else {
    // The key is the id clients see; the agent's own id is kept inside the entry, since the answer
    // must carry that one.
    pending_[request_id] = PendingPermission{
        ask.request_id, SteadyClock::now() + std::chrono::seconds(timeout_secs)};
    set_status(SessionStatus::waiting);
  }
  write_pending();
}

void Worker::on_permission_withdrawn(const std::string& agent_request_id) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.agent_request_id == agent_request_id) {
      log(AgentEvent::PermissionResolved{it->first, "deny", "cancelled"});
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  write_pending();
}

asio::awaitable<void> Worker::on_approve(command::Approve a) {
  Status result;
  auto it = pending_.find(a.request_id);
  if (it != pending_.end() && agent_) {
    // Taken out of the map before the co_await: the iterator is not used across the suspension,
    // and a second approval of the same id finds nothing.
    PendingPermission p = std::move(it->second);
    pending_.erase(it);
    result = co_await answer_permission(*agent_, p.agent_request_id, a.decision);
    log(AgentEvent::PermissionResolved{a.request_id, permission_decision_text(a.decision),
                                       "client"});
    if (result.ok() && a.decision == PermissionDecision::allow_session) {
      bool was_set;
      {
        std::lock_guard lock(handle_->meta_mu);
        was_set = handle_->meta.allow_session;
        handle_->meta.allow_session = true;
      }
      if (!was_set) save_sessions();
    }
  } else {
    if (it != pending_.end()) pending_.erase(it);
    result = mirvane::base::make_error("no pending permission request `{}`", a.request_id);
  }
  // Written before the reply, so a caller that has its answer finds the count updated.
  write_pending();
  a.reply.send(std::move(result));
}

asio::awaitable<void> Worker::expire_permissions() {
  const auto now = SteadyClock::now();
  // The due ids are collected first, because the second loop erases entries and suspends, which
  // iterating over the map itself would not survive.
  std::vector<std::string> due;
  for (const auto& [id, p] : pending_)
    if (p.deadline <= now) due.push_back(id);
  for (const auto& id : due) {
    PendingPermission p = std::move(pending_[id]);
    pending_.erase(id);
    if (agent_) (void)co_await answer_permission(*agent_, p.agent_request_id, PermissionDecision::deny);
    log(AgentEvent::PermissionResolved{id, "deny", "timeout"});
  }
  write_pending();
  // Approval and withdrawal leave the status alone, so a session whose last request they settled
  // can also leave `waiting` here.
  if (pending_.empty()) {
    bool waiting;
    {
      std::lock_guard lock(handle_->meta_mu);
      waiting = handle_->meta.status == SessionStatus::waiting;
    }
    if (waiting) set_status(SessionStatus::running);
  }
}

}  // namespace zorbel
