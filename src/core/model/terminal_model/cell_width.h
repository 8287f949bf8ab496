// The one width rule of the terminal's cells, for the live screen and for
// the history lines a view scrolls back to: how many cells a character
// takes, and which characters join the cell before them.
#pragma once

namespace mirvane::core {

// East Asian wide and emoji characters: two cells.
bool wide_char(char32_t c);
// Combining marks, the zero width joiner and the variation selectors.
bool zero_width_char(char32_t c);
// Whether `c` joins the cell whose last character is `previous`: a zero
// width character does, and so does a wide character right after a zero
// width joiner (the next emoji of a joined sequence, such as a family).
bool joins_cell(char32_t previous, char32_t c);

inline constexpr char32_t kZeroWidthJoiner = 0x200D;

}  // namespace mirvane::core
