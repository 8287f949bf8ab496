// Test support: what a terminal view shows now.
#pragma once

#include "desktop/terminal/terminal_view.h"

#include <mutex>
#include <sstream>
#include <string>

namespace mirvane::testing {

inline std::string screen_text(desktop::TerminalView& v) {
  std::lock_guard lock(v.shared().mu);
  return v.shared().screen.text(v.rows());
}

// `text` holds `line` as a whole line, trailing blanks aside.
inline bool has_line(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
    if (l == line) return true;
  }
  return false;
}

}  // namespace mirvane::testing
