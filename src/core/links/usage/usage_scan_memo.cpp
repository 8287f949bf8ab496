/*
 * Keeps recent scans of usage sources and answers from them while a source's files stay the same.
 * A scan call lists the files, then takes each source from the kept entries or reads it anew and
 * stores the result. Finished scans are immutable and shared, so a view only filters them by its
 * own `since`, and the lock guards just the list of entries.
 */
#include "core/links/usage/usage_scan_memo.h"

#include <algorithm>

namespace mirvane::core {

std::vector<size_t> UsageScanView::skipped() const {
  std::vector<size_t> out;
  out.reserve(sources.size());
  for (const auto& s : sources) out.push_back(s->count_before(since));
  return out;
}

// Turns count in full, as for_each passes them on without the cut.
size_t UsageScanView::size() const {
  size_t n = turns.size();
  for (const auto& s : sources) n += s->events.size() - s->count_before(since);
  return n;
}

std::vector<UsageEvent> UsageScanView::copy_events() const {
  std::vector<UsageEvent> out;
  out.reserve(size());
  for_each([&out](const UsageEvent& e) { out.push_back(e); });
  return out;
}

std::set<std::string> UsageScanView::ids_with_events() const {
  std::set<std::string> out;
  for (const auto& s : sources)
    if (s->count_before(since) < s->events.size()) out.insert(s->id);
  return out;
}

// The pointer leads into a scan the view shares, so it must not outlive the view's hold on that
// scan.
const std::vector<LimitWindow>* UsageScanView::codex_limits() const {
  for (const auto& s : sources)
    if (s->id == "codex" && s->limits) return &*s->limits;
  return nullptr;
}

UsageSourceScans UsageScanMemo::scan(const UsageScanPlaces& places, UsageFileCache& cache,
                                     const std::vector<std::string>& agents, int64_t since) {
  // Listing the files and reading their stamps is the whole cost of a call
  // on unchanged files.
  UsageSourceScans out;
  for (UsageScanSource& listed : list_usage_files(places, agents, since))
    out.push_back(source_scan(places, cache, std::move(listed), since));
  return out;
}

std::shared_ptr<const UsageSourceEvents> UsageScanMemo::source_scan(const UsageScanPlaces& places,
                                                                    UsageFileCache& cache,
                                                                    UsageScanSource listed, int64_t since) {
  auto same_source = [&](const Entry& e) { return e.files.id == listed.id && e.places == places; };
  {
    std::lock_guard lock(mu_);
    auto it = std::find_if(entries_.begin(), entries_.end(), same_source);
    if (it != entries_.end() && it->files == listed && it->scan->holds_for(since)) {
      // Moves the hit to the front and keeps the others in order: A, B, C with a hit on B becomes
      // B, A, C.
      std::rotate(entries_.begin(), it, it + 1);
      return entries_.front().scan;
    }
  }
  // Read outside the lock: other sources' calls go on meanwhile.
  UsageSourceEvents fresh = read_usage_source(listed, cache, since);
  fresh.times.reserve(fresh.events.size());
  for (const UsageEvent& e : fresh.events) fresh.times.push_back(e.timestamp);
  // Only the separate list of times is sorted; the events keep the order they were read in.
  std::sort(fresh.times.begin(), fresh.times.end());
  auto made = std::make_shared<const UsageSourceEvents>(std::move(fresh));

  std::lock_guard lock(mu_);
  // Searched again because the entries may have changed while the lock was free. same_source reads
  // listed.id, so `listed` may be moved only after this.
  auto it = std::find_if(entries_.begin(), entries_.end(), same_source);
  if (it == entries_.end()) {
    if (capacity_ == 0) return made;
    // The back is the entry used longest ago. Callers that still hold its scan keep it alive.
    if (entries_.size() >= capacity_) entries_.pop_back();
    entries_.insert(entries_.begin(), Entry{places, std::move(listed), made});
  } else {
    // Calls that read at the same time each keep their own answer; the
    // last to finish leaves its own for the next.
    it->files = std::move(listed);
    it->scan = made;
    std::rotate(entries_.begin(), it, it + 1);
  }
  return made;
}

size_t UsageScanMemo::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace mirvane::core
