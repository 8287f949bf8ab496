// Fuzz target: the message of an error reply. The first byte picks the
// Content-Type; the rest is the body. The message is always valid UTF-8.
#include "base/utf8.h"
#include "wumbra/relay/reply_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wumbra;
  if (size == 0) return 0;
  static const char* const kTypes[] = {"", "application/json", "text/plain; charset=ISO-8859-1",
                                       "text/plain; charset=\"utf-8\"", "text/html; charset=koi8-r"};
  RelayReply reply;
  reply.status = 400 + data[0] % 200;
  reply.content_type = kTypes[data[0] % 5];
  reply.body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string message = relay_error_message(reply);
  if (!mirvane::base::is_valid_utf8(message)) __builtin_trap();
  auto r = relay_decode_reply<PairingCode>(reply);
  if (r || r.error().kind != RelayErrorKind::api) __builtin_trap();
  return 0;
}
