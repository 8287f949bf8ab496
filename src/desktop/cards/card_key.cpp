/*
 * Derives control numbers and choice keys from card positions.
 */
#include "desktop/cards/card_key.h"

namespace mirvane::desktop {

// Numbers stay distinct while card is below 64: reply 3, card 5 gives 197.
std::uint64_t card_number(const CardKey& key) { return key.reply * 64 + key.card; }

ChoiceKey choice_key_of_card(const CardKey& key) { return ChoiceKey{key.thread, key.reply, key.card}; }

ChoiceKey detected_choice_key(std::string thread, std::uint64_t reply) {
  return ChoiceKey{std::move(thread), reply, std::nullopt};
}

}  // namespace mirvane::desktop
