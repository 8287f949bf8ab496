/*
 * Runs parse_number_list over a table of texts and compares the result number by number, so one
 * row can mix items that read with items that are skipped.
 */
#include "core/model/themes/number_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mirvane::core {
namespace {

TEST(ParseNumberList, Table) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* text;
    std::vector<float> want;
  } cases[] = {
      {"10, 132,255 , 0.14", {10, 132, 255, 0.14f}},
      {"1,,x,2", {1, 2}},
      {"", {}},
      {" -1.5e2 ,+.5, 5., 1e, e3, .", {-150, 0.5f, 5}},
      {"inf,-Infinity,NAN", {inf, -inf, std::nanf("")}},
      {"0x10, 1 2, nan(1), infinit", {}},
      {"\t7\n", {7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_number_list(c.text);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // NaN compares unequal to everything, itself included, so EXPECT_EQ would fail here on a
      // correct result.
      if (std::isnan(c.want[i])) {
        EXPECT_TRUE(std::isnan(got[i]));
      } else {
        EXPECT_EQ(got[i], c.want[i]);
      }
    }
  }
}

}  // namespace
}  // namespace mirvane::core
