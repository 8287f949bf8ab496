/*
 * Classifies a character by fixed code point ranges: two cells wide, no cell of its own, or part
 * of the cell before it. A code point outside a test's ranges gets false from it.
 */
#include "core/model/terminal_model/cell_width.h"

namespace mirvane::core {

bool wide_char(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool zero_width_char(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F) || c == kZeroWidthJoiner || (c >= 0xFE00 && c <= 0xFE0F);
}

bool joins_cell(char32_t previous, char32_t c) {
  // Needs only the last character of the cell: after any character but a joiner, a wide one starts
  // a new cell.
  return zero_width_char(c) || (previous == kZeroWidthJoiner && wide_char(c));
}

}  // namespace mirvane::core
