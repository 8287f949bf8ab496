// The labels of the options a user picked in a choice card, for the answer
// sent back to the thread.
#pragma once

#include "core/model/ui_cards/choice_normalize.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirvane::core {

// "[key] text": how an answer names an option.
std::string choice_option_label(const NormalizedChoiceOption& option);

// One label per pick, in the order of `picks`. A pick that is not a
// position of `question.options` is skipped; a repeated pick gives its
// label again.
std::vector<std::string> choice_option_labels(const std::vector<std::uint64_t>& picks,
                                              const NormalizedChoiceQuestion& question);

}  // namespace mirvane::core
