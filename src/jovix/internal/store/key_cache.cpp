/*
 * Keeps a map from key hash to owner and a counter of forgets, both guarded by one mutex. Lookups
 * drop expired entries as they meet them, and the counter decides whether an answer may still be
 * stored.
 */
#include "jovix/internal/store/key_cache.h"

namespace jovix::store {

std::optional<KeyOwner> KeyCache::find(std::string_view key_hash) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(std::string(key_hash));
  if (it == entries_.end()) return std::nullopt;
  if (std::chrono::steady_clock::now() >= it->second.until) {
    entries_.erase(it);
    return std::nullopt;
  }
  return it->second.owner;
}

KeyCache::Ticket KeyCache::ticket() {
  std::lock_guard lock(mu_);
  return forgets_;
}

void KeyCache::remember(Ticket t, std::string_view key_hash, const KeyOwner& owner) {
  std::lock_guard lock(mu_);
  if (t != forgets_) return;
  if (entries_.size() >= kMaxEntries) entries_.clear();
  entries_[std::string(key_hash)] = Entry{owner, std::chrono::steady_clock::now() + kKeyCacheLife};
}

void KeyCache::touched(std::string_view key_id, int64_t at) {
  std::lock_guard lock(mu_);
  // Entries are keyed by hash, so finding a key id means a scan; the time only moves forward.
  for (auto& [hash, e] : entries_)
    if (e.owner.key_id == key_id && e.owner.last_used_at < at) e.owner.last_used_at = at;
}

void KeyCache::forget_all() {
  std::lock_guard lock(mu_);
  ++forgets_;
  entries_.clear();
}

}  // namespace jovix::store
