// The threads a caller may read through the thread reads (threads.get,
// threads.list, threads.changes, threads.fetch). The user and other
// devices read every thread; an agent thread reads only its scope: itself,
// the threads it started (and the threads those started), and the chats of
// bots and groups that run with no more access than it has (each bot of a
// chat judged by its record as published now).
#pragma once

#include "core/model/bots/bot_records.h"
#include "core/model/threads/thread_scopes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace mirvane::core {

class ThreadReach {
 public:
  // Every thread.
  static ThreadReach everything() { return ThreadReach(); }
  // What agent thread `caller` reaches among the scopes of `threads`; an
  // unknown caller reaches nothing.
  static ThreadReach of_thread(std::uint64_t caller, const std::map<std::uint64_t, ThreadScope>& threads,
                               const std::vector<Bot>& bots);
  // The same from the thread scopes and bots this device publishes now.
  static ThreadReach of_published_thread(std::uint64_t caller);

  bool reaches(std::uint64_t thread) const { return !ids_ || ids_->count(thread) != 0; }
  bool is_everything() const { return !ids_; }

 private:
  std::optional<std::set<std::uint64_t>> ids_;
};

}  // namespace mirvane::core
