// Fuzz target: one text message of the host connection read as a
// ServerMessage; a failed read must carry a text.
#include "wumbra/relay/host_messages.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wumbra;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = read_server_message(text);
  if (!m && m.error().full().empty()) __builtin_trap();
  if (m) {
    if (const auto* open = std::get_if<OpenMessage>(&m->msg)) {
      // A rejection repeats the id, escaped, as JSON that reads back.
      auto text2 = host_message_text(RejectMessage{open->stream_id, "unknown service"});
      if (!codec::parse_value(text2)) __builtin_trap();
    }
  }
  return 0;
}
