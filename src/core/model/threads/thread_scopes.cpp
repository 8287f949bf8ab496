/*
 * Holds one process-wide map from thread id to scope behind a mutex. A publish works out the
 * scopes from the threads and workspaces it is given and replaces the whole map, so a thread left
 * out of the latest publish has no scope. Lookups return copies, which stay valid after the next
 * publish.
 */
#include "core/model/threads/thread_scopes.h"

#include <map>
#include <mutex>

namespace mirvane::core {

namespace {

struct Scopes {
  std::mutex mu;
  std::map<std::uint64_t, ThreadScope> by_thread;
};

Scopes& scopes() {
  // Never freed, so the mutex and map outlive threads still running while the process exits.
  static auto* s = new Scopes;
  return *s;
}

}  // namespace

ThreadScope thread_scope_of(const Thread& thread, const std::vector<Workspace>& workspaces) {
  ThreadScope scope;
  scope.access = thread.access;
  scope.started_by = thread.started_by;
  // A thread with only member_of gets an empty list here, not none.
  if (thread.bot || thread.group || thread.member_of) {
    std::vector<std::string> bots;
    if (thread.bot) bots.push_back(*thread.bot);
    if (thread.group) {
      Chat chat = *thread.group;
      const base::codec::Value* named = chat.object().find("bots");
      if (named && named->is_array())
        for (const auto& b : named->as_array())
          if (b.is_string()) bots.push_back(b.as_string());
    }
    scope.chat_bots = std::move(bots);
  }
  // Another device's thread has no folders here.
  if (thread.machine) return scope;
  if (thread.project) scope.folders.push_back(*thread.project);
  if (thread.worktree && !thread.worktree->path.empty())
    scope.folders.push_back(thread.worktree->path);
  if (thread.workspace) {
    for (const auto& w : workspaces) {
      if (w.id != *thread.workspace || w.device) continue;
      for (const auto& p : w.projects) scope.folders.push_back(p);
    }
  }
  return scope;
}

void thread_scopes_publish(const std::vector<Thread>& threads,
                           const std::vector<Workspace>& workspaces) {
  // Built before the lock is taken, so readers wait only for the swap. The old map ends up in
  // `fresh`, which is destroyed after the lock is released.
  std::map<std::uint64_t, ThreadScope> fresh;
  for (const auto& t : threads) fresh.emplace(t.id, thread_scope_of(t, workspaces));
  Scopes& s = scopes();
  std::lock_guard lock(s.mu);
  s.by_thread.swap(fresh);
}

std::map<std::uint64_t, ThreadScope> thread_scopes_all() {
  Scopes& s = scopes();
  std::lock_guard lock(s.mu);
  return s.by_thread;
}

std::optional<ThreadScope> thread_scope(std::uint64_t thread) {
  Scopes& s = scopes();
  std::lock_guard lock(s.mu);
  auto it = s.by_thread.find(thread);
  if (it == s.by_thread.end()) return std::nullopt;
  return it->second;
}

}  // namespace mirvane::core
