// Card blocks in agent replies: a reply split into its text runs and the
// cards written as fenced blocks tagged `mirvane-ui`, `mirvane_ui` or
// `mirvane-card`.
#pragma once

#include "core/model/ui_cards/ui_card.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirvane::core {

// One piece of a reply: a text run, or a card that decoded and is usable.
struct ReplySegment {
  std::variant<std::string, UiCard> value;

  const std::string* text() const { return std::get_if<std::string>(&value); }
  const UiCard* card() const { return std::get_if<UiCard>(&value); }
};

// The reply's segments in order. A card block that does not decode, or whose
// card has nothing to show, stays in the text as the agent wrote it; so does
// a block without its closing fence. Text runs that are only white space are
// left out.
std::vector<ReplySegment> extract_fenced_blocks(std::string_view reply);

// True when the reply holds at least one usable card.
bool reply_has_ui_cards(std::string_view reply);

// Whether a decoded card has anything to show (a choice card with a question
// of two options, a table with a column, ...).
bool ui_card_is_usable(const UiCard& card);

}  // namespace mirvane::core
