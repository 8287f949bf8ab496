#include "core/links/usage/usage_scan_memo.h"

#include "core/links/usage/thread_turn_usage.h"

#include <algorithm>

namespace mirvane::core {

std::vector<UsageEvent> UsageScanView::copy_events() const {
  std::vector<UsageEvent> out;
  out.reserve(size());
  for_each([&out](const UsageEvent& e) { out.push_back(e); });
  return out;
}

std::shared_ptr<const UsageFileEvents> UsageScanMemo::scan(const UsageScanPlaces& places, UsageFileCache& cache,
                                                           const std::vector<std::string>& agents,
                                                           int64_t since) {
  // Listing the files and reading their stamps is the whole cost of a call
  // on unchanged files; it runs outside the lock, as does reading them.
  UsageScanFiles listed = list_usage_files(places, agents, since);
  auto same_request = [&](const Entry& e) { return e.places == places && e.agents == agents; };
  {
    std::lock_guard lock(mu_);
    auto it = std::find_if(entries_.begin(), entries_.end(), same_request);
    if (it != entries_.end() && it->files == listed && it->scan->holds_for(since)) {
      std::rotate(entries_.begin(), it, it + 1);
      return entries_.front().scan;
    }
  }
  UsageFileEvents fresh = read_usage_files(listed, cache, since);
  fresh.times.reserve(fresh.events.size());
  for (const UsageEvent& e : fresh.events) fresh.times.push_back(e.timestamp);
  std::sort(fresh.times.begin(), fresh.times.end());
  auto made = std::make_shared<const UsageFileEvents>(std::move(fresh));

  std::lock_guard lock(mu_);
  auto it = std::find_if(entries_.begin(), entries_.end(), same_request);
  if (it == entries_.end()) {
    if (capacity_ == 0) return made;
    if (entries_.size() >= capacity_) entries_.pop_back();
    entries_.insert(entries_.begin(), Entry{places, agents, std::move(listed), made});
  } else {
    // Calls that read at the same time each keep their own answer; the
    // last to finish leaves its own for the next.
    it->files = std::move(listed);
    it->scan = made;
    std::rotate(entries_.begin(), it, it + 1);
  }
  return made;
}

UsageScanMemo& UsageScanMemo::shared() {
  static UsageScanMemo memo;
  return memo;
}

UsageScanView usage_scan_view(const std::vector<std::string>& agents, const std::vector<Thread>& threads,
                              int64_t since) {
  UsageScanView view;
  view.files = UsageScanMemo::shared().scan(usage_scan_places(), UsageFileCache::shared(), agents, since);
  view.since = since;
  view.skipped = view.files->count_before(since);
  view.turns = thread_turn_usage(threads, &view.files->sources, since);
  return view;
}

}  // namespace mirvane::core
