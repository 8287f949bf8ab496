#include "desktop/cards/table_order.h"

#include "base/unicode_case.h"
#include "core/model/white_space.h"

#include <charconv>
#include <compare>
#include <numeric>

namespace mirvane::desktop {

namespace {

// A cell as the comparison reads it, worked out once per row.
struct CellKey {
  std::optional<double> number;
  std::string lowered;
};

std::optional<double> read_number(std::string_view text) {
  text = core::trim_white_space(text);
  if (text.empty()) return std::nullopt;
  const bool plus = text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  // from_chars takes "nan(...)" and hexadecimal only in forms that the
  // usual decimal syntax does not have; both are refused here.
  if (text.find('(') != std::string_view::npos) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

CellKey key_of(const core::TableCardData& table, std::size_t row, std::size_t column) {
  const auto& cells = table.rows[row];
  const std::string_view cell = column < cells.size() ? std::string_view(cells[column]) : "";
  return CellKey{read_number(cell), base::unicode_lower(cell)};
}

// Negative when a sorts before b ascending.
int order(const CellKey& a, const CellKey& b) {
  if (a.number && b.number) {
    const auto c = std::strong_order(*a.number, *b.number);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  const int c = a.lowered.compare(b.lowered);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool before(const CellKey& a, const CellKey& b, SortDirection direction) {
  const int c = order(a, b);
  return direction == SortDirection::ascending ? c < 0 : c > 0;
}

// Bottom-up merge sort: stable, and every pass moves each element exactly
// once whatever the comparison answers, so an inconsistent comparison can
// disorder rows but never lose, repeat or run past them.
void merge_sort(std::vector<std::size_t>& order_of, const std::vector<CellKey>& keys,
                SortDirection direction) {
  const std::size_t n = order_of.size();
  std::vector<std::size_t> buffer(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n);
      const std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // Take from the right only when it truly goes first: ties keep order.
        if (before(keys[order_of[j]], keys[order_of[i]], direction)) buffer[k++] = order_of[j++];
        else buffer[k++] = order_of[i++];
      }
      while (i < mid) buffer[k++] = order_of[i++];
      while (j < hi) buffer[k++] = order_of[j++];
    }
    order_of.swap(buffer);
  }
}

}  // namespace

void toggle_table_sort(TableCardState& state, std::size_t column) {
  const bool same = state.sort_column == column;
  switch (state.sort_direction) {
    case SortDirection::ascending:
      state.sort_direction = same ? SortDirection::descending : SortDirection::ascending;
      break;
    case SortDirection::descending:
      state.sort_direction = same ? SortDirection::none : SortDirection::ascending;
      break;
    case SortDirection::none: state.sort_direction = SortDirection::ascending; break;
  }
  state.sort_column = column;
}

bool compare_table_rows(const core::TableCardData& table, std::size_t column,
                        SortDirection direction, std::size_t a, std::size_t b) {
  if (direction == SortDirection::none) return false;
  return before(key_of(table, a, column), key_of(table, b, column), direction);
}

std::vector<std::size_t> table_display_order(const core::TableCardData& table,
                                             const TableCardState& state) {
  std::vector<std::size_t> rows(table.rows.size());
  std::iota(rows.begin(), rows.end(), std::size_t{0});
  if (state.sort_direction == SortDirection::none || rows.size() < 2) return rows;
  std::vector<CellKey> keys;
  keys.reserve(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) keys.push_back(key_of(table, r, state.sort_column));
  merge_sort(rows, keys, state.sort_direction);
  return rows;
}

}  // namespace mirvane::desktop
