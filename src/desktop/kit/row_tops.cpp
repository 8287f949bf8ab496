/*
 * Finds the row at a height by binary search over the rows' tops.
 */
#include "desktop/kit/row_tops.h"

namespace mirvane::desktop {

size_t row_at_top(const std::vector<int>& tops, size_t count, int y) {
  if (count == 0) return 0;
  // Goes past tops equal to `y`: with tops 0, 20, 50 and two rows, 20 gives row 1.
  auto it = std::upper_bound(tops.begin(), tops.begin() + static_cast<std::ptrdiff_t>(count), y);
  const size_t row = it == tops.begin() ? 0 : static_cast<size_t>(it - tops.begin()) - 1;
  return std::min(row, count - 1);
}

}  // namespace mirvane::desktop
