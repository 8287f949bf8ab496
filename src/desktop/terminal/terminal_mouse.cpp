/*
 * Builds the byte sequences that tell a program about mouse events, and turns fractional wheel
 * movement into whole lines. Cells come in counted from 0 and leave counted from 1.
 */
#include "desktop/terminal/terminal_mouse.h"

#include <algorithm>
#include <cmath>

namespace mirvane::desktop {

namespace {

// Below 128 one byte, otherwise two-byte UTF-8: 133 gives 0xC2 0x85. Callers keep v at 2047 or
// less, the most that two bytes hold.
void put_coordinate(std::string& out, int v) {
  if (v < 128) {
    out += static_cast<char>(v);
  } else {
    out += static_cast<char>(0xC0 | (v >> 6));
    out += static_cast<char>(0x80 | (v & 0x3F));
  }
}

}  // namespace

std::optional<std::string> encode_mouse_report(core::MouseEncoding encoding, int code, int col, int row,
                                               bool pressed, int modifier_bits) {
  if (col < 0 || row < 0) return std::nullopt;
  if (encoding == core::MouseEncoding::Sgr) {
    return "\x1b[<" + std::to_string(code + modifier_bits) + ";" + std::to_string(col + 1) + ";" +
           std::to_string(row + 1) + (pressed ? "M" : "m");
  }
  // Outside SGR a release does not say which button: code 3 stands for all of them.
  const int b = 32 + modifier_bits + (pressed ? code : 3);
  std::string out = "\x1b[M";
  if (encoding == core::MouseEncoding::Utf8) {
    // 2014 + 33 is 2047, the last value that fits.
    if (col >= 2015 || row >= 2015) return std::nullopt;
    put_coordinate(out, b);
    put_coordinate(out, col + 33);
    put_coordinate(out, row + 33);
    return out;
  }
  // 222 + 33 is 255, the last value of one byte.
  if (col > 222 || row > 222) return std::nullopt;
  out += static_cast<char>(b);
  out += static_cast<char>(col + 33);
  out += static_cast<char>(row + 33);
  return out;
}

int WheelRemainder::take(double delta) {
  if (!std::isfinite(delta)) return 0;
  if ((rest_ > 0 && delta < 0) || (rest_ < 0 && delta > 0)) rest_ = 0;
  const double sum = rest_ + delta;
  const double whole = std::trunc(sum);
  // Taken before the clamp below, so lines cut off by it are lost and not carried over.
  rest_ = sum - whole;
  return static_cast<int>(std::clamp(whole, -1e6, 1e6));
}

}  // namespace mirvane::desktop
