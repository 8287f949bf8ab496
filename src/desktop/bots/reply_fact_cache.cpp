/*
 * Keeps facts in a map and their order of use in a list; each entry holds the iterator of its list
 * node, so a hit moves the node to the front.
 */
#include "desktop/bots/reply_fact_cache.h"

namespace mirvane::desktop {

namespace {

// A difference in the picture alone does not count as a change.
bool same_fact(const FileFact& a, const FileFact& b) {
  return a.regular == b.regular && a.mtime == b.mtime && a.size == b.size && a.image_size == b.image_size &&
         a.canonical == b.canonical;
}

}  // namespace

const FileFact* ReplyFactCache::find(const std::filesystem::path& path, Clock::time_point now, bool* stale) {
  auto it = entries_.find(path);
  if (it == entries_.end()) return nullptr;
  uses_.splice(uses_.begin(), uses_, it->second.use);
  if (stale) *stale = now - it->second.stamp > refresh_;
  return &it->second.fact;
}

bool ReplyFactCache::store(const std::filesystem::path& path, FileFact fact, Clock::time_point now) {
  auto it = entries_.find(path);
  if (it != entries_.end()) {
    const bool changed = !same_fact(it->second.fact, fact);
    it->second.fact = std::move(fact);
    it->second.stamp = now;
    uses_.splice(uses_.begin(), uses_, it->second.use);
    return changed;
  }
  // With a cap of 0 the loop below would read the back of an empty list.
  if (cap_ == 0) return true;
  while (entries_.size() >= cap_) {
    // Erased first, while the node still holds the key.
    entries_.erase(uses_.back());
    uses_.pop_back();
  }
  uses_.push_front(path);
  entries_.emplace(path, Entry{std::move(fact), now, uses_.begin()});
  return true;
}

}  // namespace mirvane::desktop
