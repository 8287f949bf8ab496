/*
 * Checks number labels at their rounding edges, including a value that is not a number.
 */
#include "core/model/compact_number.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirvane::core {
namespace {

TEST(CompactNumber, OneDecimalBelowTenTiesToEvenAndNoTrailingZero) {
  // 9.96 takes the one-decimal form, becomes "10.0" and loses its ending; 12.5 and 13.5 are exact
  // ties and go to the even 12 and 14.
  struct Case {
    double x;
    const char* suffix;
    const char* want;
  } cases[] = {
      {1.0, "k", "1k"},   {1.5, "k", "1.5k"}, {9.96, "k", "10k"}, {12.5, "k", "12k"},
      {13.5, "k", "14k"}, {0.0, "M", "0M"},   {999.4, "k", "999k"}, {12, "", "12"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact_number_text(c.x, c.suffix), c.want) << c.x;
  EXPECT_EQ(compact_number_text(std::nan(""), "k"), "nank");
}

}  // namespace
}  // namespace mirvane::core
