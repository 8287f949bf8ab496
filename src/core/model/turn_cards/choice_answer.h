// A choice card's answer both ways: the user's picks as the text sent to
// the thread, and the picks a typed answer names, so that a card answered
// by an ordinary message shows as answered. Pure functions.
#pragma once

#include "core/model/ui_cards/choice_normalize.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// The answer to one question.
struct ChoiceAnswer {
  std::vector<std::uint64_t> selected;  // option positions, in the order given
  std::string other;                    // a typed free answer; empty when none
  friend bool operator==(const ChoiceAnswer&, const ChoiceAnswer&) = default;
};

// The text sent for `answers` (element i answers question i): each
// question's labels and typed answer joined by "；", under "1. ", "2. ", ...
// line prefixes when the card has several questions. Nothing while a
// question is unanswered or answers are missing.
std::optional<std::string> choice_answer_text(const NormalizedChoiceCard& card,
                                              const std::vector<ChoiceAnswer>& answers);

// The picks that a user message names, one answer per question with empty
// `other`s; nothing when the text answers not this card. Reads what
// `choice_answer_text` writes for picks back into the same picks.
std::optional<std::vector<ChoiceAnswer>> parse_choice_answer(const NormalizedChoiceCard& card,
                                                             std::string_view text);

// The position of the first option whose key equals `text` once trimmed of
// white space and of the marks " ().:[]：、" around it, A-Z and a-z taken as
// the same. Option texts are never compared.
std::optional<size_t> find_choice_option(const std::vector<NormalizedChoiceOption>& options,
                                         std::string_view text);

}  // namespace mirvane::core
