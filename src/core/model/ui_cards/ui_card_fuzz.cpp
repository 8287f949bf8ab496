// libFuzzer target: the card decoder. Any text either fails or gives a
// card that writes back to JSON which decodes again and writes the same.
#include "core/model/ui_cards/ui_card.h"

#include "base/codec/codec.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace mirvane::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto card = decode_ui_card(text);
  if (!card.ok()) return 0;
  auto written = mirvane::base::codec::to_json(*card);
  if (!written.ok()) __builtin_trap();
  auto again = decode_ui_card(*written);
  if (!again.ok()) __builtin_trap();
  auto rewritten = mirvane::base::codec::to_json(*again);
  if (!rewritten.ok() || *rewritten != *written) __builtin_trap();
  if (again->value.index() != card->value.index()) __builtin_trap();
  return 0;
}
