#include "desktop/cards/card_pictures.h"

#include <algorithm>

namespace mirvane::desktop {

CardPictures::CardPictures(BlockingRunner runner, Post post, Render render,
                           std::function<void()> changed, std::size_t capacity)
    : runner_(std::move(runner)),
      post_(std::move(post)),
      render_(std::move(render)),
      changed_(std::move(changed)),
      capacity_(std::max<std::size_t>(capacity, 1)) {}

CardPictures::Picture CardPictures::get(const std::string& svg, float scale) {
  Key key{svg, scale};
  if (auto found = entries_.find(key); found != entries_.end()) return found->second;
  entries_.emplace(key, Picture{});
  order_.push_back(key);
  evict();
  std::weak_ptr<bool> alive = alive_;
  run_blocking<std::optional<std::filesystem::path>>(
      runner_, post_,
      [render = render_, svg, scale]() -> base::Result<std::optional<std::filesystem::path>> {
        return render(svg, scale);
      },
      [this, alive, key](base::Result<std::optional<std::filesystem::path>> r) {
        if (alive.expired()) return;
        finish(key, r.ok() ? *r : std::nullopt);
      });
  return Picture{};
}

void CardPictures::finish(const Key& key, std::optional<std::filesystem::path> path) {
  auto found = entries_.find(key);
  if (found == entries_.end()) return;  // evicted meanwhile
  found->second.state = path ? State::ready : State::failed;
  if (path) found->second.path = std::move(*path);
  if (changed_) changed_();
}

void CardPictures::evict() {
  while (entries_.size() > capacity_ && !order_.empty()) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
}

}  // namespace mirvane::desktop
