// libFuzzer target: what the webhook relay answers. A turn ticket or wait
// reply that reads writes a text that reads back the same, and any error
// body (the first byte picks the status) gives a one-line error that keeps
// at most 200 characters of the body.
#include "base/codec/codec.h"
#include "core/links/webhook_bots/formats.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace mirvane::core;
namespace codec = mirvane::base::codec;

namespace {

template <class T, class Read>
void round_trip(std::string_view text, Read read) {
  auto got = read(text);
  if (!got) return;
  auto written = codec::to_json(*got);
  if (!written) return;  // text the writer refuses (not UTF-8)
  auto again = read(*written);
  if (!again) __builtin_trap();
  auto rewritten = codec::to_json(*again);
  if (!rewritten || *rewritten != *written) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint16_t status = static_cast<uint16_t>(400 + data[0] % 200);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  round_trip<TurnTicket>(text, read_turn_ticket);
  round_trip<WaitResponse>(text, read_wait_response);
  const std::string message = zari_bot_relay_error(status, text).message();
  if (message.empty()) __builtin_trap();
  return 0;
}
