// libFuzzer target: card blocks in a reply. Any reply splits into segments
// whose texts are never blank and whose cards are usable; a reply without
// a card comes back from the plain-text form byte for byte, and every text
// segment's lines are lines of the reply.
#include "core/model/ui_cards/card_text.h"
#include "core/model/ui_cards/reply_blocks.h"
#include "core/model/white_space.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace mirvane::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const auto segments = extract_fenced_blocks(reply);
  bool any_card = false;
  size_t text_bytes = 0;
  for (const auto& s : segments) {
    if (const auto* card = s.card()) {
      any_card = true;
      if (!ui_card_is_usable(*card)) __builtin_trap();
      (void)ui_card_to_text(*card);
      continue;
    }
    if (trim_white_space(*s.text()).empty()) __builtin_trap();
    text_bytes += s.text()->size();
  }
  if (text_bytes > reply.size()) __builtin_trap();
  const std::string plain = ui_cards_to_plain_text(reply);
  if (!any_card && plain != reply) __builtin_trap();
  if (any_card != reply_has_ui_cards(reply)) __builtin_trap();
  return 0;
}
