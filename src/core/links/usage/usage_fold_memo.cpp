#include "core/links/usage/usage_fold_memo.h"

#include "core/links/usage/usage_fold.h"

#include <algorithm>

namespace mirvane::core {

std::shared_ptr<const std::vector<UsageEvent>> UsageFoldMemo::fold(const UsageScanView& view) {
  auto same = [&view](const Entry& e) {
    return e.files.lock() == view.files && e.skipped == view.skipped && e.turns == view.turns;
  };
  if (view.files) {
    std::lock_guard lock(mu_);
    if (auto it = std::find_if(entries_.begin(), entries_.end(), same); it != entries_.end()) {
      std::rotate(entries_.begin(), it, it + 1);
      return entries_.front().folded;
    }
  }
  UsageFolder folder;
  view.for_each([&folder](const UsageEvent& e) { folder.add(e); });
  auto folded = std::make_shared<const std::vector<UsageEvent>>(folder.take());
  // Without a scan there is nothing to tell this answer from another by.
  if (capacity_ == 0 || !view.files) return folded;
  std::lock_guard lock(mu_);
  if (std::find_if(entries_.begin(), entries_.end(), same) == entries_.end()) {
    if (entries_.size() >= capacity_) entries_.pop_back();
    entries_.insert(entries_.begin(), Entry{view.files, view.skipped, view.turns, folded});
  }
  return folded;
}

UsageFoldMemo& UsageFoldMemo::shared() {
  static UsageFoldMemo memo;
  return memo;
}

}  // namespace mirvane::core
