// A value made from the events of one scan answer, kept while a later
// call's answer is the same: the same kept scans seen from a cut that
// passes over the same events, with the same thread turns. The few answers
// used most recently are kept.
#pragma once

#include "core/links/usage/usage_scan_memo.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace mirvane::core {

template <class T>
class UsageViewMemo {
 public:
  explicit UsageViewMemo(size_t capacity) : capacity_(capacity) {}

  // make(view) for an answer not kept, else what it gave before; safe to
  // call from many threads at once (two first calls may both make it).
  template <class Make>
  std::shared_ptr<const T> get(const UsageScanView& view, Make make) {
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
        return entries_.front().made;
      }
    }
    auto made = std::make_shared<const T>(make(view));
    if (capacity_ == 0) return made;
    std::lock_guard lock(mu_);
    if (std::find_if(entries_.begin(), entries_.end(), same) == entries_.end()) {
      if (entries_.size() >= capacity_) entries_.pop_back();
      entries_.insert(entries_.begin(),
                      Entry{{view.sources.begin(), view.sources.end()}, skipped, view.turns, made});
    }
    return made;
  }

 private:
  struct Entry {
    std::vector<std::weak_ptr<const UsageSourceEvents>> sources;  // a scan no longer kept matches nothing
    std::vector<size_t> skipped;
    std::vector<UsageEvent> turns;
    std::shared_ptr<const T> made;
  };
  size_t capacity_;
  std::mutex mu_;
  std::vector<Entry> entries_;  // front: used most recently
};

}  // namespace mirvane::core
