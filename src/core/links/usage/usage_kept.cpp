/*
 * Holds the process-wide usage store and builds a view from it by scanning the sources and then
 * adding the turns of threads.
 */
#include "core/links/usage/usage_kept.h"

#include "core/links/usage/thread_turn_usage.h"

namespace mirvane::core {

UsageKept& UsageKept::shared() {
  // Allocated once and not deleted, so no destructor runs at exit while another thread still uses
  // it.
  static auto& kept = *new UsageKept;
  return kept;
}

UsageScanView usage_scan_view(UsageKept& kept, const std::vector<std::string>& agents,
                              const std::vector<Thread>& threads, int64_t since) {
  UsageScanView view;
  view.sources = kept.scans.scan(usage_scan_places(), kept.files, agents, since);
  view.since = since;
  // Needs view.sources filled, as the turns are chosen with these ids.
  const std::set<std::string> ids = view.ids_with_events();
  view.turns = thread_turn_usage(threads, &ids, since);
  return view;
}

}  // namespace mirvane::core
