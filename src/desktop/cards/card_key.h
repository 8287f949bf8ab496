// The key of a card in a thread's transcript and the numbers its controls'
// object names are made from.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::desktop {

// A card of an agent reply: the thread, the reply's item position in the
// transcript and the card's segment position among the reply's segments
// (text segments included).
struct CardKey {
  std::string thread;
  std::uint64_t reply = 0;
  std::uint64_t card = 0;
  friend auto operator<=>(const CardKey&, const CardKey&) = default;
};

// reply × 64 + card: the number in the object names of a card's controls.
std::uint64_t card_number(const CardKey& key);

// The key of a choice card's answer state: a card block of a reply, or the
// question detected in the reply's plain text. The two never share a state,
// whatever the positions.
struct ChoiceKey {
  std::string thread;
  std::uint64_t reply = 0;
  std::optional<std::uint64_t> segment;  // none: the detected question
  friend auto operator<=>(const ChoiceKey&, const ChoiceKey&) = default;
};

ChoiceKey choice_key_of_card(const CardKey& key);
ChoiceKey detected_choice_key(std::string thread, std::uint64_t reply);

}  // namespace mirvane::desktop
