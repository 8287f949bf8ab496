#include "core/serve/dispatch/thread_reach.h"

#include "core/links/sync/sync_state.h"

#include <string>

namespace mirvane::core {

namespace {

// A chat no wider than `level`: the thread's own access and every bot it
// runs; a bot with no record here is taken as wider.
bool chat_within(const ThreadScope& t, AccessLevel level, const std::map<std::string, AccessLevel>& bots) {
  if (t.access > level) return false;
  for (const auto& id : *t.chat_bots) {
    auto it = bots.find(id);
    if (it == bots.end() || it->second > level) return false;
  }
  return true;
}

}  // namespace

ThreadReach ThreadReach::of_thread(std::uint64_t caller, const std::map<std::uint64_t, ThreadScope>& threads,
                                   const std::vector<Bot>& bots) {
  ThreadReach reach;
  reach.ids_.emplace();
  auto self = threads.find(caller);
  if (self == threads.end()) return reach;
  const AccessLevel level = self->second.access;
  std::map<std::string, AccessLevel> bot_levels;
  for (const auto& b : bots) bot_levels.emplace(b.id, b.access);
  std::set<std::uint64_t>& ids = *reach.ids_;
  ids.insert(caller);
  // The threads it started, then theirs, until no more are added.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [id, t] : threads)
      if (t.started_by && ids.count(*t.started_by) && ids.insert(id).second) grew = true;
  }
  // Each is read by what it runs with now: raised above the caller since
  // it was started, it is no longer the caller's to read; a chat is read
  // when it and all its bots are within the caller's level.
  for (const auto& [id, t] : threads) {
    if (id == caller) continue;
    if (t.chat_bots && chat_within(t, level, bot_levels)) ids.insert(id);
    else if (t.chat_bots || t.access > level) ids.erase(id);
  }
  return reach;
}

ThreadReach ThreadReach::of_published_thread(std::uint64_t caller) {
  auto [bots, groups] = sync_published_bots();
  (void)groups;
  return of_thread(caller, thread_scopes_all(), bots);
}

}  // namespace mirvane::core
