/*
 * Turns a stored start into the window to draw, and moves that start when a button is pressed.
 * Drawing leaves the stored value unchanged even when it is out of range.
 */
#include "desktop/cards/carousel_model.h"

#include <algorithm>

namespace mirvane::desktop {

CarouselWindow carousel_window(std::size_t count, const CarouselCardState& state) {
  CarouselWindow w;
  if (count == 0) return w;
  w.visible = count == 1 ? 1 : 2;
  w.start = std::min(state.start, count - std::min(count, w.visible));
  w.end = std::min(count, w.start + w.visible);
  w.paged = count > w.visible;
  w.can_previous = w.start > 0;
  w.can_next = w.start + w.visible < count;
  // One dot per possible start: 5 items shown two at a time can start at 0 to 3, so 4 dots.
  w.dots = w.paged ? count - w.visible + 1 : 0;
  if (count == 1 || w.start + 1 >= w.end) {
    w.counter = std::to_string(w.start + 1) + " / " + std::to_string(count);
  } else {
    w.counter = std::to_string(w.start + 1) + "\xE2\x80\x93" + std::to_string(w.end) + " / " +
                std::to_string(count);
  }
  return w;
}

void step_carousel(CarouselCardState& state, int delta, std::size_t count, std::size_t visible) {
  // The sizes are unsigned, so subtracting with too few items would wrap to a huge start.
  const std::size_t top = count < visible ? 0 : count - visible;
  std::size_t next = state.start;
  if (delta < 0) next = next > 0 ? next - 1 : 0;
  else if (delta > 0) next = next + 1;
  state.start = std::min(next, top);
}

}  // namespace mirvane::desktop
