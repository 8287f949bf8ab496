// The libvterm side of the emulator core, shared by its source files.
#pragma once

#include "core/model/terminal_model/terminal_screen.h"

#include <vterm.h>

namespace mirvane::core {

struct TerminalScreen::Impl {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
};

// A libvterm cell as a view cell (its selection left clear).
ScreenCell screen_cell_of(const VTermScreenCell& cell);

}  // namespace mirvane::core
