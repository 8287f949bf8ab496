/*
 * Checks mouse reports in each encoding and the wheel's carried fraction. The report table
 * concentrates on the limits: the last cell an encoding can express, the first it cannot, and what
 * a release looks like. The wheel test is one sequence of calls in which each result depends on
 * the fraction left before it.
 */
#include "desktop/terminal/terminal_mouse.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirvane::desktop {
namespace {

using core::MouseEncoding;

TEST(TerminalMouse, ReportsByEncoding) {
  struct Case {
    const char* name;
    MouseEncoding encoding;
    int code, col, row;
    bool pressed;
    int mods;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"sgr press", MouseEncoding::Sgr, 0, 0, 0, true, 0, "\x1b[<0;1;1M"},
      {"sgr release", MouseEncoding::Sgr, 0, 0, 0, false, 0, "\x1b[<0;1;1m"},
      {"sgr wheel with ctrl", MouseEncoding::Sgr, 64, 9, 4, true, 16, "\x1b[<80;10;5M"},
      {"sgr far away", MouseEncoding::Sgr, 0, 3000, 0, true, 0, "\x1b[<0;3001;1M"},
      {"legacy press", MouseEncoding::Legacy, 0, 0, 0, true, 0, "\x1b[M !!"},
      {"legacy release is button 3", MouseEncoding::Legacy, 2, 1, 1, false, 0, "\x1b[M#\"\""},
      {"legacy last column", MouseEncoding::Legacy, 0, 222, 0, true, 0, std::string("\x1b[M \xff!")},
      {"legacy beyond", MouseEncoding::Legacy, 0, 223, 0, true, 0, std::nullopt},
      {"utf8 two bytes", MouseEncoding::Utf8, 0, 100, 0, true, 0, std::string("\x1b[M \xc2\x85!")},
      {"utf8 beyond", MouseEncoding::Utf8, 0, 0, 2015, true, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode_mouse_report(c.encoding, c.code, c.col, c.row, c.pressed, c.mods), c.bytes);
  }
}

TEST(TerminalMouse, TheWheelCarriesFractions) {
  WheelRemainder w;
  EXPECT_EQ(w.take(0.4), 0);
  EXPECT_EQ(w.take(0.4), 0);
  // The sum is 1.2: one line goes out and 0.2 stays.
  EXPECT_EQ(w.take(0.4), 1);
  EXPECT_NEAR(w.rest(), 0.2, 1e-9);
  EXPECT_EQ(w.take(-0.5), 0);  // the other way drops the carried 0.2
  EXPECT_NEAR(w.rest(), -0.5, 1e-9);
  // Not a number yields no lines and leaves the carried -0.5 as it was.
  EXPECT_EQ(w.take(std::nan("")), 0);
  EXPECT_EQ(w.take(150.0), 150);  // the carried -0.5 is dropped, not taken off
}

}  // namespace
}  // namespace mirvane::desktop
