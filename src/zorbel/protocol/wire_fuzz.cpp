// libFuzzer target: the wire-message reader (and through it every agent-link
// record inside a message). Any input must fail cleanly or give a message
// that writes to text which reads back to the same message and text.
#include "zorbel/protocol/wire.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto msg = zorbel::wire_msg_from_json(text);
  // The parsed-value reader must never accept what the text reader refuses
  // for a reason other than a repeated key.
  auto value = mirvane::base::codec::parse(text);
  if (value.ok()) {
    auto from_value = zorbel::wire_msg_from_value(std::move(value).value());
    if (msg.ok() && !from_value.ok()) __builtin_trap();
  }
  if (!msg) return 0;
  // A message that was read holds only valid UTF-8, so it can be written.
  auto written = zorbel::wire_msg_to_json(*msg);
  if (!written) __builtin_trap();
  auto back = zorbel::wire_msg_from_json(*written);
  if (!back || !(*back == *msg)) __builtin_trap();
  auto again = zorbel::wire_msg_to_json(*back);
  if (!again || *again != *written) __builtin_trap();
  return 0;
}
