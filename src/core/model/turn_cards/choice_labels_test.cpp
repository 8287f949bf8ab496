/*
 * Checks the labels built from picks against one fixed five-option question, and once against a
 * question without options.
 */
#include "core/model/turn_cards/choice_labels.h"

#include <gtest/gtest.h>

#include <limits>

namespace mirvane::core {
namespace {

TEST(ChoiceLabels, PicksInTheirOwnOrder) {
  NormalizedChoiceQuestion q;
  q.options = {{"A", "Keep it", false}, {"B", "Rewrite it", true}, {"C", "Drop it", false},
               {"", "No key", false}, {"D", "", false}};
  using P = std::vector<std::uint64_t>;
  using L = std::vector<std::string>;
  struct Row {
    P picks;
    L want;
  };
  // Position 5 is the first one past the five options, so it and larger values give no label,
  // while the picks around them keep their order.
  const Row rows[] = {
      {{}, {}},
      {{5, 6, std::numeric_limits<std::uint64_t>::max()}, {}},
      {{2, 0}, {"[C] Drop it", "[A] Keep it"}},
      {{0, 5, 1}, {"[A] Keep it", "[B] Rewrite it"}},  // the recommended mark plays no part
      {{1, 1}, {"[B] Rewrite it", "[B] Rewrite it"}},
      {{3, 4}, {"[] No key", "[D] "}},
  };
  for (const Row& r : rows) EXPECT_EQ(choice_option_labels(r.picks, q), r.want);
  EXPECT_TRUE(choice_option_labels({0}, NormalizedChoiceQuestion{}).empty());
}

}  // namespace
}  // namespace mirvane::core
