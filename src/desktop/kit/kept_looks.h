// The last few looks a widget drew, each kept as its picture: a widget that
// goes back and forth between a few looks (chosen and not, under the mouse
// and not, a list filtered and shown whole again) draws each of them once.
// A look is what the widget's paint draws from, compared with ==; whatever
// it leaves out (the font, the style) must clear the pictures when it
// changes.
//
// Owned by the widget; UI thread only, like the widget.
#pragma once

#include <QPixmap>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace mirvane::desktop {

template <typename Look>
class KeptLooks {
 public:
  // Keeps up to `most` looks (at least one).
  explicit KeptLooks(size_t most) : most_(std::max<size_t>(most, 1)) {}

  // The picture of `look`: the kept one, or the QPixmap `draw()` returns,
  // kept in place of the look shown longest ago once `most` are kept. The
  // reference holds until the next call.
  template <typename Draw>
  const QPixmap& picture(const Look& look, Draw&& draw) {
    auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const auto& k) { return k.first == look; });
    if (kept != kept_.end()) {
      // The one shown last stands last.
      std::rotate(kept, kept + 1, kept_.end());
      return kept_.back().second;
    }
    if (kept_.size() >= most_) kept_.erase(kept_.begin());
    kept_.emplace_back(look, std::forward<Draw>(draw)());
    return kept_.back().second;
  }

  void clear() { kept_.clear(); }

 private:
  size_t most_;
  std::vector<std::pair<Look, QPixmap>> kept_;
};

}  // namespace mirvane::desktop
