// libFuzzer target: the readers of a link's request and reply lines. The
// input is one line of JSON, read as the first request of a link, as the
// "pair" member of a pair request (from the key its own code names, so that
// a well-formed request gets past the key check) and as a ticket reply.
// A service request carries its name; a pair request that reads names the
// sender's key and has a name; a ticket that reads has 24 bytes, at most 16
// usable endpoints and at most 840 s to live.
#include "base/codec/parse.h"
#include "core/links/peer/link_requests.h"
#include "core/links/peer/pairing_code.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace mirvane::core::peer;
namespace codec = mirvane::base::codec;
using Clock = std::chrono::steady_clock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = codec::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;

  const LinkRequest request = read_link_request(*value);
  if (request.kind != LinkRequestKind::service && !request.service.empty()) __builtin_trap();
  if (request.kind == LinkRequestKind::service) {
    const codec::Value* s = value->find("service");
    if (!s || !s->is_string() || s->as_string() != request.service) __builtin_trap();
  }

  std::string sender = "wumbrapk1.nobody";
  if (const codec::Value* invite = value->is_object() ? value->find("invite") : nullptr;
      invite && invite->is_string())
    if (auto code = parse_authorization_code(invite->as_string())) sender = code->public_key;
  auto pair = read_pair_request(sender, *value);
  if (pair) {
    if (pair->public_key != sender || pair->invite.public_key != sender) __builtin_trap();
    if (pair->name.empty()) __builtin_trap();
  } else if (pair.error().message().empty()) {
    __builtin_trap();
  }

  const auto received = Clock::time_point{} + std::chrono::hours(1);
  auto ticket = read_ticket_reply(*value, received);
  if (ticket) {
    if (ticket->ticket.size() != 24 || ticket->endpoints.size() > kMaxTicketEndpoints) __builtin_trap();
    if (ticket->valid_until < received || ticket->valid_until > received + std::chrono::seconds(840))
      __builtin_trap();
    for (const auto& e : ticket->endpoints)
      if (e.port == 0 || e.host.empty() || e.host.size() > 253) __builtin_trap();
  } else if (ticket.error().message() != kNoTicketSent) {
    __builtin_trap();
  }
  return 0;
}
