// The order a table card shows its rows in: the card's own order, or sorted
// by one column, numbers by value and other texts case-blind. The card's
// rows are never reordered; the order is a list of row positions.
#pragma once

#include "core/model/ui_cards/ui_card.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

enum class SortDirection : std::uint8_t { none, ascending, descending };

struct TableCardState {
  std::optional<std::string> copied;  // "csv" or "md" while that button shows "Copied"
  std::size_t sort_column = 0;
  SortDirection sort_direction = SortDirection::none;
};

// A click on column `column`'s heading: ascending, descending, back to the
// card's order; another column starts ascending.
void toggle_table_sort(TableCardState& state, std::size_t column);

// True when row `a` goes before row `b` by `column` in `direction`.
bool compare_table_rows(const core::TableCardData& table, std::size_t column,
                        SortDirection direction, std::size_t a, std::size_t b);

// The row positions in display order. Equal rows keep the card's order in
// both directions; a column mixing numbers and words (no consistent order)
// still gives every row exactly once.
std::vector<std::size_t> table_display_order(const core::TableCardData& table,
                                             const TableCardState& state);

}  // namespace mirvane::desktop
