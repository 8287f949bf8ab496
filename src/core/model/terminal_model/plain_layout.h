// Follows a terminal's output for the settings that change where plain
// text lands: a scroll region, autowrap off, origin mode, left and right
// margins, insert mode, a character set other than ASCII. While none is
// in force, printable ASCII lines fill and scroll the screen as in a
// fresh terminal. Not thread-safe: part of one TerminalScreen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mirvane::core {

class PlainLayout {
 public:
  // The output as written to the screen, in any chunking; `rows` tells a
  // scroll region that covers the whole screen from a real one.
  void scan(std::string_view bytes, uint16_t rows);
  // True while none of those settings is in force.
  bool plain() const {
    return !region_ && !nowrap_ && !origin_ && !margins_ && !insert_ && !charset_ && !shifted_;
  }

 private:
  void reset();
  void control(std::string_view params, char final, uint16_t rows);

  bool region_ = false, nowrap_ = false, origin_ = false, margins_ = false, insert_ = false;
  bool charset_ = false, shifted_ = false;
  std::string tail_;  // an escape sequence cut at the end of the last output
};

}  // namespace mirvane::core
