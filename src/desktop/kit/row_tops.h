// The tops of rows laid one under another, for lists that find their rows
// by position: `tops[i]` is the top of row i and `tops.back()` the height
// of all of them (one entry more than there are rows).
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace mirvane::desktop {

// The tops of rows `from` on of `count` rows, from each row's
// `height(i)`; `tops` ends with `count + 1` entries.
template <class Height>
void recompute_row_tops(std::vector<int>& tops, size_t count, size_t from, Height height) {
  tops.resize(count + 1);
  from = std::min(from, count);
  for (size_t i = from; i < count; ++i) tops[i + 1] = tops[i] + height(i);
}

// The last of `count` rows whose top is at or above `y`: the first row
// above the first top, the last below the end; 0 without rows.
size_t row_at_top(const std::vector<int>& tops, size_t count, int y);

}  // namespace mirvane::desktop
