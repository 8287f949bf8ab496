// Paging of a carousel card: which items show, the counter text and the
// position dots, from the stored first position and the item count.
#pragma once

#include <cstddef>
#include <string>

namespace mirvane::desktop {

struct CarouselCardState {
  std::size_t start = 0;  // the stored first visible position
};

// What one draw shows.
struct CarouselWindow {
  std::size_t visible = 0;  // 1 for one item, else 2
  std::size_t start = 0;    // the stored start held to count - visible
  std::size_t end = 0;      // one past the last visible item
  bool paged = false;       // count > visible: counter, buttons and dots
  bool can_previous = false;
  bool can_next = false;
  std::size_t dots = 0;     // count - visible + 1 when paged
  std::string counter;      // "1–2 / 3" (untranslated)
};

CarouselWindow carousel_window(std::size_t count, const CarouselCardState& state);

// The previous (-1) or next (+1) button: the stored start moved and held
// to 0..count - visible, with the count of the draw that made the button.
void step_carousel(CarouselCardState& state, int delta, std::size_t count, std::size_t visible);

}  // namespace mirvane::desktop
