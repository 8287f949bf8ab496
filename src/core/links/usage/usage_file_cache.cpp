#include "core/links/usage/usage_file_cache.h"

namespace mirvane::core {

std::optional<CachedFileUsage> UsageFileCache::find(const std::string& path, int64_t modified,
                                                    uint64_t size) {
  std::lock_guard lock(mu_);
  auto it = slots_.find(path);
  if (it == slots_.end() || it->second.usage.modified != modified || it->second.usage.size != size)
    return std::nullopt;
  order_.splice(order_.begin(), order_, it->second.at);
  return it->second.usage;
}

void UsageFileCache::insert(const std::string& path, CachedFileUsage entry) {
  std::lock_guard lock(mu_);
  if (auto it = slots_.find(path); it != slots_.end()) {
    it->second.usage = std::move(entry);
    order_.splice(order_.begin(), order_, it->second.at);
    return;
  }
  while (!order_.empty() && slots_.size() >= capacity_) {
    slots_.erase(order_.back());
    order_.pop_back();
  }
  if (capacity_ == 0) return;
  order_.push_front(path);
  slots_.emplace(path, Slot{std::move(entry), order_.begin()});
}

size_t UsageFileCache::size() const {
  std::lock_guard lock(mu_);
  return slots_.size();
}

bool UsageFileCache::contains(const std::string& path) const {
  std::lock_guard lock(mu_);
  return slots_.contains(path);
}

UsageFileCache& UsageFileCache::shared() {
  static UsageFileCache cache;
  return cache;
}

}  // namespace mirvane::core
