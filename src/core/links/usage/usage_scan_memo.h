// The latest scan of each source, kept whole and shared: a later call whose
// files of that source all keep their stamps (and whose window cut only
// moved past no event) gets the same events again without a copy; a source
// with a changed, added or removed file is read again, every unchanged file
// from the parse cache.
#pragma once

#include "core/links/usage/usage_file_cache.h"
#include "core/links/usage/usage_scan.h"
#include "core/model/threads/thread.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace mirvane::core {

// The kept scans of the sources one call asked for, in scan order.
using UsageSourceScans = std::vector<std::shared_ptr<const UsageSourceEvents>>;

// One call's answer: the kept scans of its sources, seen from `since` on,
// and the program's own thread turns for agents without files.
struct UsageScanView {
  UsageSourceScans sources;
  int64_t since = 0;  // the sources' events before it are not part of the answer
  std::vector<UsageEvent> turns;

  // Each event of the answer: the sources' in their order, then the turns.
  template <class F>
  void for_each(F&& f) const {
    for (const auto& s : sources)
      for (const UsageEvent& e : s->events)
        if (e.timestamp >= since) f(e);
    for (const UsageEvent& e : turns) f(e);
  }
  // How many events of each source are before `since`.
  std::vector<size_t> skipped() const;
  size_t size() const;
  // The answer as one list of its own.
  std::vector<UsageEvent> copy_events() const;
  // The ids of the sources with events at or after `since`.
  std::set<std::string> ids_with_events() const;
  // The Codex windows of the latest record with rate limits; null if none.
  const std::vector<LimitWindow>* codex_limits() const;
};

// Holds at most `capacity` scans, one per source and set of places: the
// events of each source once beside the parse cache, whatever the callers'
// choices of sources. When full, the scan used longest ago goes.
class UsageScanMemo {
 public:
  static constexpr size_t kDefaultCapacity = 8;  // every source of one set of places
  explicit UsageScanMemo(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // Blocking; never fails; safe to call from many threads at once. The
  // scan of each listed source, its events at or after `since` (with
  // `times`); `agents` as for list_usage_files.
  UsageSourceScans scan(const UsageScanPlaces& places, UsageFileCache& cache,
                        const std::vector<std::string>& agents, int64_t since);
  size_t size() const;

 private:
  struct Entry {
    UsageScanPlaces places;
    UsageScanSource files;
    std::shared_ptr<const UsageSourceEvents> scan;
  };
  std::shared_ptr<const UsageSourceEvents> source_scan(const UsageScanPlaces& places, UsageFileCache& cache,
                                                       UsageScanSource listed, int64_t since);
  size_t capacity_;
  mutable std::mutex mu_;
  std::vector<Entry> entries_;  // front: used most recently
};

}  // namespace mirvane::core
