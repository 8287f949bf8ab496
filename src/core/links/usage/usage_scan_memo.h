// The last scan of each choice of sources, kept whole and shared: a later
// call whose files all keep their stamps (and whose window cut only moved
// past no event) gets the same list again without a copy; a call after a
// change reads again, every unchanged file from the parse cache.
#pragma once

#include "core/links/usage/usage_file_cache.h"
#include "core/links/usage/usage_scan.h"
#include "core/model/threads/thread.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mirvane::core {

// One call's answer: the kept scan of the files, seen from `since` on, and
// the program's own thread turns for agents without files.
struct UsageScanView {
  std::shared_ptr<const UsageFileEvents> files;
  int64_t since = 0;  // the files' events before it are not part of the answer
  size_t skipped = 0;  // how many of them that is
  std::vector<UsageEvent> turns;

  // Each event of the answer: the files' in their order, then the turns.
  template <class F>
  void for_each(F&& f) const {
    if (files)
      for (const UsageEvent& e : files->events)
        if (e.timestamp >= since) f(e);
    for (const UsageEvent& e : turns) f(e);
  }
  size_t size() const { return (files ? files->events.size() - skipped : 0) + turns.size(); }
  // The answer as one list of its own.
  std::vector<UsageEvent> copy_events() const;
};

// Each kept scan holds its events once more beside the parse cache, so
// only the few latest choices of sources are kept.
class UsageScanMemo {
 public:
  static constexpr size_t kDefaultCapacity = 4;
  explicit UsageScanMemo(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // Blocking; never fails; safe to call from many threads at once. The
  // files' events at or after `since` (with `times`); `agents` as for
  // list_usage_files.
  std::shared_ptr<const UsageFileEvents> scan(const UsageScanPlaces& places, UsageFileCache& cache,
                                              const std::vector<std::string>& agents, int64_t since);

  // The one memo of this process.
  static UsageScanMemo& shared();

 private:
  struct Entry {
    UsageScanPlaces places;
    std::vector<std::string> agents;
    UsageScanFiles files;
    std::shared_ptr<const UsageFileEvents> scan;
  };
  size_t capacity_;
  std::mutex mu_;
  std::vector<Entry> entries_;  // front: used most recently
};

// The answer of this process's places through the shared memo and parse
// cache: what a usage snapshot counts.
UsageScanView usage_scan_view(const std::vector<std::string>& agents, const std::vector<Thread>& threads,
                              int64_t since);

}  // namespace mirvane::core
