/*
 * Keeps the map from session id to handle and command sender, and starts a worker for each session
 * put into it. Callers go through session_lookup, which resolves a reference and returns copies,
 * so they can use the handle and sender after the registry lock is gone. Where both locks are
 * needed, registry_mu is taken before meta_mu; code that holds a meta_mu must not call into
 * functions that lock the registry.
 */
#include "zorbel/session/registry.h"

#include "base/uuid.h"
#include "zorbel/agents/session_eviction.h"
#include "zorbel/base_names.h"
#include "zorbel/session/event_log.h"
#include "zorbel/session/worker.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <chrono>

namespace zorbel {

// The budget reads config, not the parameter c, which has been moved from by then. This relies on
// config being initialised before budget.
DaemonSessions::DaemonSessions(Config c, std::filesystem::path h,
                               boost::asio::any_io_executor ex)
    : config(std::move(c)),
      budget(static_cast<std::size_t>(std::max<uint64_t>(config.max_live, 1))),
      home(std::move(h)),
      executor(std::move(ex)) {}

Config session_config_snapshot(const DaemonSessions& state) {
  std::shared_lock lock(state.config_mu);
  return state.config;
}

void DaemonSessions::set_agent_started(std::function<void(const std::string&, pid_t)> hook) {
  std::lock_guard lock(agent_started_mu_);
  agent_started_ = std::move(hook);
}

void DaemonSessions::agent_started(const std::optional<std::string>& name, pid_t pid) {
  // The hook is copied under the lock and called after it, so a slow hook blocks nobody and a hook
  // may itself call a setter. The other hooks follow the same pattern. A replaced hook can still
  // run once if its copy was already taken.
  std::function<void(const std::string&, pid_t)> hook;
  {
    std::lock_guard lock(agent_started_mu_);
    hook = agent_started_;
  }
  if (hook && name) hook(*name, pid);
}

void DaemonSessions::set_agent_ended(std::function<void(pid_t)> hook) {
  std::lock_guard lock(agent_started_mu_);
  agent_ended_ = std::move(hook);
}

void DaemonSessions::agent_ended(pid_t pid) {
  std::function<void(pid_t)> hook;
  {
    std::lock_guard lock(agent_started_mu_);
    hook = agent_ended_;
  }
  if (hook) hook(pid);
}

void DaemonSessions::set_agent_env(std::function<AgentEnv(const std::string&)> hook) {
  std::lock_guard lock(agent_started_mu_);
  agent_env_ = std::move(hook);
}

DaemonSessions::AgentEnv DaemonSessions::agent_env(const std::optional<std::string>& name) {
  std::function<AgentEnv(const std::string&)> hook;
  {
    std::lock_guard lock(agent_started_mu_);
    hook = agent_env_;
  }
  // Without a hook or a session name the agent gets an empty environment addition.
  if (!hook || !name) return {};
  return hook(*name);
}

uint64_t unix_time_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::string new_short_id() {
  // In a version 4 UUID the first 12 hexadecimal digits come before the version digit, so all 48
  // bits are random.
  return mirvane::base::uuid_simple(mirvane::base::uuid_v4()).substr(0, 12);
}

SessionHandlePtr session_register(const DaemonSessionsPtr& state, SessionMeta meta) {
  auto handle = std::make_shared<SessionHandle>(std::move(meta));
  auto [sender, receiver] = CommandQueue::make();
  // Read from the handle because meta was moved into it.
  std::string id = handle->meta.id;
  std::optional<RegistryEntry> replaced;
  {
    std::lock_guard lock(state->registry_mu);
    auto it = state->sessions.find(id);
    if (it != state->sessions.end()) {
      // Moved out rather than overwritten, so the old handle and sender are not destroyed while
      // registry_mu is held.
      replaced.emplace(std::move(it->second));
      it->second = RegistryEntry{handle, std::move(sender)};
    } else {
      state->sessions.emplace(id, RegistryEntry{handle, std::move(sender)});
    }
  }
  // The replaced entry is dropped here, outside the lock.
  replaced.reset();
  // Started once the entry is in the map, so a worker that looks up its own id finds it. The
  // coroutine gets its own references to the state and the handle.
  boost::asio::co_spawn(state->executor, run_turn(state, handle, std::move(receiver)),
                        boost::asio::detached);
  return handle;
}

std::optional<std::string> session_resolve_id(DaemonSessions& state, std::string_view reference) {
  std::lock_guard lock(state.registry_mu);
  // An exact id wins over a name, so no session can hide another by taking its id as a name.
  if (state.sessions.find(std::string(reference)) != state.sessions.end())
    return std::string(reference);
  for (const auto& [id, entry] : state.sessions) {
    std::lock_guard meta_lock(entry.handle->meta_mu);
    if (entry.handle->meta.name && *entry.handle->meta.name == reference) return id;
  }
  std::optional<std::string> found;
  for (const auto& [id, entry] : state.sessions) {
    if (id.size() >= reference.size() && id.compare(0, reference.size(), reference) == 0) {
      // A second match ends the search: with ids ab12c... and ab12d..., "ab12" names neither,
      // while "ab12c" names the first.
      if (found) return std::nullopt;  // ambiguous
      found = id;
    }
  }
  // The length is tested only for prefixes; exact ids and names of fewer than 4 bytes have already
  // returned above.
  if (found && reference.size() >= 4) return found;
  return std::nullopt;
}

Error no_session_error(std::string_view reference) {
  return mirvane::base::make_error("no session `{}`", reference);
}

Result<SessionLookup> session_lookup(DaemonSessions& state, std::string_view reference) {
  auto id = session_resolve_id(state, reference);
  if (!id) return no_session_error(reference);
  // Resolving gave the lock back, so the session may have been removed since. The second find
  // turns that into the same error as an unknown reference.
  std::lock_guard lock(state.registry_mu);
  auto it = state.sessions.find(*id);
  if (it == state.sessions.end()) return no_session_error(reference);
  return SessionLookup{*id, it->second.handle, it->second.sender};
}

SessionMeta session_meta_of(const SessionHandle& handle) {
  SessionMeta copy;
  {
    std::lock_guard lock(handle.meta_mu);
    copy = handle.meta;
  }
  // The sequence number lives in an atomic counter beside the record, so the copy's own field is
  // overwritten with the current value.
  copy.last_seq = handle.last_seq.load();
  return copy;
}

Result<SessionMeta> session_meta_by_id(DaemonSessions& state, std::string_view id) {
  auto found = session_lookup(state, id);
  if (!found.ok()) return std::move(found).error();
  return session_meta_of(*found->handle);
}

void session_set_status(DaemonSessions& state, SessionHandle& handle, SessionStatus status) {
  {
    std::lock_guard lock(handle.meta_mu);
    // Comparing and storing under one lock means that two callers setting the same status log one
    // event, not two. The event itself is appended after the lock is released.
    if (handle.meta.status == status) return;
    handle.meta.status = status;
  }
  session_event_append(state, handle, AgentEvent::Status{status});
}

std::size_t sessions_count_live(DaemonSessions& state) {
  std::lock_guard lock(state.registry_mu);
  std::size_t n = 0;
  for (const auto& [id, entry] : state.sessions) {
    std::lock_guard meta_lock(entry.handle->meta_mu);
    if (entry.handle->meta.live) ++n;
  }
  return n;
}

void session_suspend(DaemonSessions& state, std::string_view id) {
  auto found = session_lookup(state, id);
  if (!found.ok()) return;
  (void)found->sender.send(command::Suspend{});
}

std::vector<SessionMeta> sessions_list_meta(DaemonSessions& state) {
  std::vector<SessionMeta> out;
  {
    std::lock_guard lock(state.registry_mu);
    out.reserve(state.sessions.size());
    for (const auto& [id, entry] : state.sessions) out.push_back(session_meta_of(*entry.handle));
  }
  // The newest activity comes first. Sessions with equal times keep the map's order, so the result
  // does not vary between calls.
  std::stable_sort(out.begin(), out.end(), [](const SessionMeta& a, const SessionMeta& b) {
    return a.last_active_at > b.last_active_at;
  });
  return out;
}

namespace {
// The registry as the eviction rule sees it.
struct EvictionView {
  DaemonSessions& state;
  std::vector<SessionMeta> list_meta() const { return sessions_list_meta(state); }
  void request_suspend(const std::string& id) const { session_suspend(state, id); }
};
}  // namespace

bool agent_evict_idle_session(DaemonSessions& state, std::string_view asking_id) {
  EvictionView view{state};
  return evict_idle_session(view, asking_id);
}

}  // namespace zorbel
