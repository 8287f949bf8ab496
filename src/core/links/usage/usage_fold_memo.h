// The folded events of the latest scan answers, kept while a call's answer
// is the same: the same kept scans seen from a cut that passes over the
// same events, with the same thread turns.
#pragma once

#include "core/links/usage/usage_scan_memo.h"

#include <memory>
#include <mutex>
#include <vector>

namespace mirvane::core {

class UsageFoldMemo {
 public:
  static constexpr size_t kDefaultCapacity = 4;
  explicit UsageFoldMemo(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // fold_usage_events of the view's events; safe to call from many threads
  // at once.
  std::shared_ptr<const std::vector<UsageEvent>> fold(const UsageScanView& view);

 private:
  struct Entry {
    std::vector<std::weak_ptr<const UsageSourceEvents>> sources;  // a scan no longer kept matches nothing
    std::vector<size_t> skipped;
    std::vector<UsageEvent> turns;
    std::shared_ptr<const std::vector<UsageEvent>> folded;
  };
  size_t capacity_;
  std::mutex mu_;
  std::vector<Entry> entries_;  // front: used most recently
};

}  // namespace mirvane::core
