// libFuzzer target: the identity file reader. A usable text gives a public
// key that is the one its private key makes, and the text written for it
// reads back unchanged.
#include "core/links/peer/peer_key.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace mirvane::core::peer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto id = parse_identity_text(text);
  if (!id) return 0;
  if (id->identity.private_key.size() != 43) __builtin_trap();
  auto pub = parse_peer_public_key(id->identity.public_key);
  if (!pub) __builtin_trap();
  if (x25519_public_key(identity_private_key(id->identity)) != *pub) __builtin_trap();
  auto again = parse_identity_text(identity_file_text(id->identity));
  if (!again || again->public_half_differs || !(again->identity == id->identity)) __builtin_trap();
  return 0;
}
