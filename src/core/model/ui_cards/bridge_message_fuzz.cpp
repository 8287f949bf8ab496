// libFuzzer target: messages a card page posts. Any text either fails or
// gives one message whose text fields are valid JSON strings again.
#include "core/model/ui_cards/card_page.h"

#include "base/codec/codec.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace mirvane::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = decode_bridge_message(text);
  if (!message.ok()) return 0;
  std::visit(
      [](const auto& m) {
        auto json = mirvane::base::codec::to_json(m);
        if (!json.ok()) __builtin_trap();
        auto again = mirvane::base::codec::from_json<std::decay_t<decltype(m)>>(*json);
        if (!again.ok()) __builtin_trap();
      },
      message->value);
  return 0;
}
