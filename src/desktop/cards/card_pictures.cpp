/*
 * Keeps a table of rendered pictures keyed by SVG text and scale. A first request adds a pending
 * entry and starts a job, whose result comes back through the post callback to finish, which fills
 * the entry and trims decoded data. Entries age by when they were added; asking again does not
 * renew them.
 */
#include "desktop/cards/card_pictures.h"

#include <algorithm>

namespace mirvane::desktop {

CardPictures::CardPictures(BlockingRunner runner, Post post, Render render,
                           std::function<void()> changed, std::size_t capacity,
                           std::size_t decoded_budget)
    : runner_(std::move(runner)),
      post_(std::move(post)),
      render_(std::move(render)),
      changed_(std::move(changed)),
      capacity_(std::max<std::size_t>(capacity, 1)),
      decoded_budget_(decoded_budget) {}

CardPictures::Picture CardPictures::get(const std::string& svg, float scale) {
  Key key{svg, scale};
  if (auto found = entries_.find(key); found != entries_.end()) return found->second.picture;
  entries_.emplace(key, Entry{});
  order_.push_back(key);
  // The new entry is last in the order and the capacity is at least 1, so it survives. With
  // capacity 2, a third picture removes the first.
  evict();
  std::weak_ptr<bool> alive = alive_;
  run_blocking<std::optional<Rendered>>(
      runner_, post_,
      [render = render_, svg, scale]() -> base::Result<std::optional<Rendered>> {
        return render(svg, scale);
      },
      [this, alive, key](base::Result<std::optional<Rendered>> r) {
        // Must come before any use of the captured object, which may be destroyed by now.
        if (alive.expired()) return;
        finish(key, r.ok() ? std::move(*r) : std::nullopt);
      });
  return Picture{};
}

std::optional<CardPictures::Picture> CardPictures::find(const std::string& svg, float scale) const {
  auto found = entries_.find(Key{svg, scale});
  if (found == entries_.end()) return std::nullopt;
  return found->second.picture;
}

void CardPictures::finish(const Key& key, std::optional<Rendered> rendered) {
  auto found = entries_.find(key);
  if (found == entries_.end()) return;  // evicted meanwhile
  Entry& e = found->second;
  e.picture.state = rendered ? State::ready : State::failed;
  if (rendered) {
    e.picture.path = std::move(rendered->path);
    if (rendered->decoded) {
      e.picture.decoded = std::move(rendered->decoded);
      e.bytes = rendered->bytes;
      decoded_bytes_ += e.bytes;
      // The entry just filled is exempt, so a picture larger than the whole budget can still be
      // drawn.
      trim_decoded(&e);
    }
  }
  if (changed_) changed_();
}

void CardPictures::trim_decoded(const Entry* keep) {
  // With a budget of 500, sizes 100, 200 and 300 drop the first and stop at 500.
  for (auto it = order_.begin(); decoded_bytes_ > decoded_budget_ && it != order_.end(); ++it) {
    Entry& e = entries_.at(*it);
    if (&e == keep || !e.picture.decoded) continue;
    e.picture.decoded.reset();
    decoded_bytes_ -= e.bytes;
    e.bytes = 0;
  }
}

void CardPictures::evict() {
  while (entries_.size() > capacity_ && !order_.empty()) {
    auto found = entries_.find(order_.front());
    if (found != entries_.end()) {
      // A trimmed entry holds 0 bytes, so its size is not subtracted twice.
      decoded_bytes_ -= found->second.bytes;
      entries_.erase(found);
    }
    order_.pop_front();
  }
}

}  // namespace mirvane::desktop
