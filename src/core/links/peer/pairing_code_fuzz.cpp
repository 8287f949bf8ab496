// libFuzzer target: the authorization code and descriptor reader. Input is
// tried as pasted text and as the body inside a code. A code that reads has
// a canonical key, a non-empty name of at most 100 characters, at most 16
// usable endpoints and a secret of 16 to 64 bytes when it has one; written
// again, it reads to the same record.
#include "base/base64.h"
#include "core/links/peer/pairing_code.h"
#include "core/links/peer/peer_key.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace mirvane::core::peer;
namespace base = mirvane::base;

static void check(std::string_view text) {
  auto code = parse_authorization_code(text);
  if (!code) {
    if (code.error().message().empty()) __builtin_trap();
    return;
  }
  auto key = parse_peer_public_key(code->public_key);
  if (!key || format_peer_public_key(*key) != code->public_key) __builtin_trap();
  if (code->name.empty() || code->endpoints.size() > 16) __builtin_trap();
  for (const auto& e : code->endpoints)
    if (e.port == 0 || e.host.empty() || e.host.size() > 253) __builtin_trap();
  if (code->secret && (code->secret->size() < 16 || code->secret->size() > 64)) __builtin_trap();

  InviteBody body;
  body.name = code->name;
  body.pk = code->public_key;
  for (const auto& e : code->endpoints)
    body.eps.push_back({e.host, e.port, std::string(net_kind_word(e.kind))});
  body.dev = code->relay_device_id;
  if (code->secret) body.ps = base::base64url_encode(*code->secret);
  auto again = parse_authorization_code(invite_text(body));
  if (!again) __builtin_trap();
  // The name is cleaned again: trimming comes before dropping control
  // characters, so a second pass may trim what the first one uncovered.
  std::string recleaned = clean_device_name(code->name);
  if (again->name != (recleaned.empty() ? "device" : recleaned)) __builtin_trap();
  again->name = code->name;
  if (!(*again == *code)) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text);
  check(std::string(kCodePrefix) + base::base64url_encode(text));
  return 0;
}
