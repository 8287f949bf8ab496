// The labels of the options a user picked in a choice card, for the answer
// sent back to the thread.
#pragma once

#include "core/ui_cards/choice.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirvane::core {

// One "[key] label" text per pick, in the order of `picks`. A pick that is
// not a position of `question.options` is skipped; a repeated pick gives
// its label again.
std::vector<std::string> choice_option_labels(const std::vector<std::uint64_t>& picks,
                                              const ChoiceQuestion& question);

}  // namespace mirvane::core
