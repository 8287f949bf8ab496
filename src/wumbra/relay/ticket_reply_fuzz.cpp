// Fuzz target: a ticket reply, then the stream URL of its path against an
// https and a loopback http relay; an https relay's stream must stay wss.
#include "wumbra/relay/records.h"
#include "wumbra/relay/relay_url.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wumbra;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ticket = read_relay_record<Ticket>(text);
  std::string path = ticket ? ticket->path : std::string(text);
  static const auto secure = relay_base_url("https://relay.example.com/api/");
  static const auto local = relay_base_url("http://127.0.0.1:8080/");
  if (!secure || !local) __builtin_trap();
  if (auto u = relay_stream_url(*secure, path); u && u->scheme() != "wss") __builtin_trap();
  if (auto u = relay_stream_url(*local, path); u && u->scheme() == "ws") {
    if (!u->host() || !mirvane::base::is_loopback_host(*u->host())) __builtin_trap();
  }
  return 0;
}
