/*
 * Turns picked positions into bracketed labels: each pick that passes the range check goes through
 * the single-label function.
 */
#include "core/model/turn_cards/choice_labels.h"

namespace mirvane::core {

std::string choice_option_label(const NormalizedChoiceOption& option) {
  std::string text;
  // The 3 covers two brackets and a space: "A" and "Keep it" need 1 + 7 + 3 = 11.
  text.reserve(option.key.size() + option.text.size() + 3);
  text.append("[").append(option.key).append("] ").append(option.text);
  return text;
}

std::vector<std::string> choice_option_labels(const std::vector<std::uint64_t>& picks,
                                              const NormalizedChoiceQuestion& question) {
  std::vector<std::string> labels;
  labels.reserve(picks.size());
  for (std::uint64_t p : picks) {
    if (p >= question.options.size()) continue;
    labels.push_back(choice_option_label(question.options[static_cast<size_t>(p)]));
  }
  return labels;
}

}  // namespace mirvane::core
