// The folded events of the latest scan answers, and the JSON text of their
// whole events, each kept while a call's answer is the same (UsageViewMemo).
#pragma once

#include "base/result.h"
#include "core/links/usage/usage_view_memo.h"

#include <memory>
#include <string>
#include <vector>

namespace mirvane::core {

class UsageFoldMemo {
 public:
  static constexpr size_t kDefaultCapacity = 4;
  explicit UsageFoldMemo(size_t capacity = kDefaultCapacity) : memo_(capacity) {}

  // fold_usage_events of the view's events; safe to call from many threads
  // at once.
  std::shared_ptr<const std::vector<UsageEvent>> fold(const UsageScanView& view);

 private:
  UsageViewMemo<std::vector<UsageEvent>> memo_;
};

// The answer's events as the compact JSON array codec::to_json writes for
// them: a large history is written once, not at every call.
class UsageEventsTextMemo {
 public:
  static constexpr size_t kDefaultCapacity = 2;  // texts of many megabytes
  explicit UsageEventsTextMemo(size_t capacity = kDefaultCapacity) : memo_(capacity) {}

  // Safe to call from many threads at once; an event that cannot be
  // written is the answer's error.
  std::shared_ptr<const base::Result<std::string>> text(const UsageScanView& view);

 private:
  UsageViewMemo<base::Result<std::string>> memo_;
};

}  // namespace mirvane::core
