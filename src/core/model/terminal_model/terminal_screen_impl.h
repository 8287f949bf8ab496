// The libvterm side of the emulator core, shared by its source files.
#pragma once

#include "core/model/terminal_model/joined_tails.h"
#include "core/model/terminal_model/terminal_screen.h"

#include <vterm.h>

namespace mirvane::core {

struct TerminalScreen::Impl {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  JoinedTails tails;
};

// A cell that shows nothing: no character or a space, on the default
// background, neither reversed nor underlined.
inline bool cell_is_blank(const VTermScreenCell& cell) {
  return (cell.chars[0] == 0 || cell.chars[0] == ' ') && !cell.attrs.reverse && !cell.attrs.underline &&
         VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
}

// A libvterm cell as a view cell (its selection left clear).
ScreenCell screen_cell_of(const VTermScreenCell& cell, const JoinedTails& tails);

}  // namespace mirvane::core
