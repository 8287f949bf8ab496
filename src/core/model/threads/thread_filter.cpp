/*
 * Picks the group members whose transcripts should be fetched by looking their ids up in the
 * remote-load tables. The tables are only read, so the same tables give the same ids again.
 */
#include "core/model/threads/thread_filter.h"

namespace mirvane::core {

bool member_thread_needs_load(const Thread& t, std::uint64_t group, const RemoteLoadTables& tables,
                              bool force) {
  if (!t.member_of || *t.member_of != group) return false;
  if (!tables.unloaded_remote.count(t.id)) return false;
  if (tables.loading_remote.count(t.id)) return false;
  // `force` lifts only the failed-load test below; the tests above still hold.
  if (force) return true;
  return !tables.load_errors.count(t.id);
}

std::vector<std::uint64_t> member_threads_needing_load(const std::vector<Thread>& threads,
                                                       std::uint64_t group,
                                                       const RemoteLoadTables& tables, bool force) {
  std::vector<std::uint64_t> ids;
  for (const auto& t : threads) {
    if (member_thread_needs_load(t, group, tables, force)) ids.push_back(t.id);
  }
  return ids;
}

}  // namespace mirvane::core
