// Which member threads of a group chat on another device still need their
// transcript loaded.
#pragma once

#include "base/codec/value.h"
#include "core/model/threads/thread.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mirvane::core {

// The hub state's remote-load tables, keyed by thread id.
struct RemoteLoadTables {
  // Threads of other devices whose transcript is not loaded yet.
  const std::map<std::uint64_t, base::codec::Value>& unloaded_remote;
  // Loads asked for and not finished.
  const std::set<std::uint64_t>& loading_remote;
  // The error of each thread's last failed load.
  const std::map<std::uint64_t, std::string>& load_errors;
};

// A member of group `group` whose transcript is not loaded, not loading, and
// whose last load did not fail (or `force`).
bool member_thread_needs_load(const Thread& thread, std::uint64_t group,
                              const RemoteLoadTables& tables, bool force);

// The ids of the threads of `threads` that need a load, in list order.
std::vector<std::uint64_t> member_threads_needing_load(const std::vector<Thread>& threads,
                                                       std::uint64_t group,
                                                       const RemoteLoadTables& tables, bool force);

}  // namespace mirvane::core
