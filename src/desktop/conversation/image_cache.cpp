/*
 * Keeps two things in step with the stored entries: `bytes_` is the sum of their pixel bytes, and
 * `order_` lists each stored path once. Pending entries appear in neither.
 */
#include "desktop/conversation/image_cache.h"

namespace mirvane::desktop {
namespace {

size_t picture_bytes(const ImageProbe& p) { return static_cast<size_t>(p.picture.sizeInBytes()); }

}  // namespace

const ImageProbe* TurnImageCache::find(const std::string& path) const {
  auto it = entries_.find(path);
  if (it == entries_.end() || it->second.pending) return nullptr;
  return &it->second.probe;
}

// An entry that exists is left alone, so a stored picture does not turn pending again.
void TurnImageCache::mark_pending(const std::string& path) { entries_.try_emplace(path); }

void TurnImageCache::store(const std::string& path, ImageProbe probe) {
  Entry& e = entries_[path];
  // A path stored before gives back its old bytes and place, then joins the back as the newest.
  if (!e.pending) {
    bytes_ -= picture_bytes(e.probe);
    std::erase(order_, path);
  }
  e.pending = false;
  e.probe = std::move(probe);
  bytes_ += picture_bytes(e.probe);
  order_.push_back(path);
  // Pending entries are never dropped, so one path never has two reads.
  while (bytes_ > cap_ && order_.size() > 1) {
    auto old = entries_.find(order_.front());
    bytes_ -= picture_bytes(old->second.probe);
    entries_.erase(old);
    order_.pop_front();
  }
}

}  // namespace mirvane::desktop
