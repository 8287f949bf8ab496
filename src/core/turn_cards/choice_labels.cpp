/*
 * Formats the picked options of a question as answer texts.
 */
#include "core/turn_cards/choice_labels.h"

namespace mirvane::core {

std::vector<std::string> choice_option_labels(const std::vector<std::uint64_t>& picks,
                                              const ChoiceQuestion& question) {
  std::vector<std::string> labels;
  labels.reserve(picks.size());
  for (std::uint64_t p : picks) {
    // Compared before the cast, so a huge pick cannot shrink into a valid position where size_t is
    // narrower.
    if (p >= question.options.size()) continue;
    const ChoiceOption& o = question.options[static_cast<size_t>(p)];
    std::string text;
    // The 3 covers the brackets and the space: "[A] Yes" is 1 + 3 + 3 = 7 bytes.
    text.reserve(o.key.size() + o.label.size() + 3);
    text.append("[").append(o.key).append("] ").append(o.label);
    labels.push_back(std::move(text));
  }
  return labels;
}

}  // namespace mirvane::core
