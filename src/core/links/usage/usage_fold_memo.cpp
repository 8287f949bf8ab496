#include "core/links/usage/usage_fold_memo.h"

#include "core/links/usage/usage_fold.h"

#include <algorithm>

namespace mirvane::core {

std::shared_ptr<const std::vector<UsageEvent>> UsageFoldMemo::fold(const UsageScanView& view) {
  const std::vector<size_t> skipped = view.skipped();
  auto same = [&](const Entry& e) {
    if (e.sources.size() != view.sources.size() || e.skipped != skipped || e.turns != view.turns) return false;
    for (size_t i = 0; i < e.sources.size(); ++i)
      if (e.sources[i].lock() != view.sources[i]) return false;
    return true;
  };
  {
    std::lock_guard lock(mu_);
    if (auto it = std::find_if(entries_.begin(), entries_.end(), same); it != entries_.end()) {
      std::rotate(entries_.begin(), it, it + 1);
      return entries_.front().folded;
    }
  }
  UsageFolder folder;
  view.for_each([&folder](const UsageEvent& e) { folder.add(e); });
  auto folded = std::make_shared<const std::vector<UsageEvent>>(folder.take());
  if (capacity_ == 0) return folded;
  std::lock_guard lock(mu_);
  if (std::find_if(entries_.begin(), entries_.end(), same) == entries_.end()) {
    if (entries_.size() >= capacity_) entries_.pop_back();
    entries_.insert(entries_.begin(),
                    Entry{{view.sources.begin(), view.sources.end()}, skipped, view.turns, folded});
  }
  return folded;
}

}  // namespace mirvane::core
