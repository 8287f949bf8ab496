// Mouse reports to a program that asked for them, and the wheel's carried
// fractions of a line.
#pragma once

#include "core/model/terminal_model/terminal_screen.h"

#include <optional>
#include <string>

namespace mirvane::desktop {

// Modifier bits: shift 4, alt 8, ctrl 16. None when the cell is beyond
// the encoding's range.
std::optional<std::string> encode_mouse_report(core::MouseEncoding encoding, int code, int col, int row,
                                               bool pressed, int modifier_bits);

// Fractional wheel lines carried between events on one axis.
class WheelRemainder {
 public:
  // Whole lines of this delta with the carried fraction; a delta of the
  // other sign drops the fraction first.
  int take(double delta);
  void reset() { rest_ = 0; }
  double rest() const { return rest_; }

 private:
  double rest_ = 0;
};

}  // namespace mirvane::desktop
