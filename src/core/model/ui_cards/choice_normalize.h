// The one shape of a choice card that display, answers and plain text work
// with: options keyed and trimmed, recommendation markers taken out of the
// texts, questions with fewer than two usable options dropped.
#pragma once

#include "core/model/ui_cards/ui_card.h"

#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

struct NormalizedChoiceOption {
  std::string key;   // never empty: the agent's key, else the option's position from 1
  std::string text;  // trimmed, never empty, without its recommendation marker
  bool recommended = false;
  friend bool operator==(const NormalizedChoiceOption&, const NormalizedChoiceOption&) = default;
};

struct NormalizedChoiceQuestion {
  std::string prompt;  // trimmed, possibly empty
  std::vector<NormalizedChoiceOption> options;  // at least two
  bool multi_select = false;
  friend bool operator==(const NormalizedChoiceQuestion&,
                         const NormalizedChoiceQuestion&) = default;
};

struct NormalizedChoiceCard {
  std::string title;   // trimmed
  std::string footer;  // text after the questions; empty for cards
  std::vector<NormalizedChoiceQuestion> questions;  // at least one
  friend bool operator==(const NormalizedChoiceCard&, const NormalizedChoiceCard&) = default;
};

// Nothing when no question keeps two options.
std::optional<NormalizedChoiceCard> normalize_choice_card(const ChoiceUiCard& card);

}  // namespace mirvane::core
