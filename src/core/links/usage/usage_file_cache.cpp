/*
 * Keeps a map from path to parse and a list of the same paths in order of use, both changed under
 * one lock. Each slot holds its place in the list, so a hit moves to the front without a search.
 * Eviction takes the back.
 */
#include "core/links/usage/usage_file_cache.h"

namespace mirvane::core {

std::shared_ptr<const CachedFileUsage> UsageFileCache::find(const std::string& path,
                                                            const platform::FileStamp& stamp) {
  std::lock_guard lock(mu_);
  auto it = slots_.find(path);
  // An outdated entry stays, unmarked, until an insert replaces it or it is evicted.
  if (it == slots_.end() || it->second.usage->stamp != stamp) return nullptr;
  order_.splice(order_.begin(), order_, it->second.at);
  return it->second.usage;
}

std::shared_ptr<const CachedFileUsage> UsageFileCache::insert(const std::string& path, CachedFileUsage entry) {
  auto stored = std::make_shared<const CachedFileUsage>(std::move(entry));
  std::lock_guard lock(mu_);
  if (auto it = slots_.find(path); it != slots_.end()) {
    it->second.usage = stored;
    order_.splice(order_.begin(), order_, it->second.at);
    return stored;
  }
  while (!order_.empty() && slots_.size() >= capacity_) {
    slots_.erase(order_.back());
    order_.pop_back();
  }
  // Nothing is kept at capacity 0, but the caller still gets its entry.
  if (capacity_ == 0) return stored;
  order_.push_front(path);
  slots_.emplace(path, Slot{stored, order_.begin()});
  return stored;
}

size_t UsageFileCache::size() const {
  std::lock_guard lock(mu_);
  return slots_.size();
}

bool UsageFileCache::contains(const std::string& path) const {
  std::lock_guard lock(mu_);
  return slots_.contains(path);
}

}  // namespace mirvane::core
