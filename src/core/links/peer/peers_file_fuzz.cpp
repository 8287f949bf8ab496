// libFuzzer target: the paired-devices file reader. Any text either fails
// or gives a file whose every entry has a usable key, whose servers are
// distinct, and whose saved text reads back to the same file and saves to
// the same text again.
#include "core/links/peer/peer_key.h"
#include "core/links/peer/peer_store_file.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

using namespace mirvane::core::peer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto file = parse_peers_file(text);
  if (!file) return 0;
  for (const auto& p : file->peers)
    if (!parse_peer_public_key(p.public_key)) __builtin_trap();
  if (std::set<std::string>(file->servers.begin(), file->servers.end()).size() != file->servers.size())
    __builtin_trap();
  if (file->strict && file->peers.empty()) __builtin_trap();
  auto saved = peers_file_text(*file);
  if (!saved) return 0;  // text that is not UTF-8 inside a member cannot be saved
  auto again = parse_peers_file(*saved);
  if (!again) __builtin_trap();
  PeersFile expected = *file;
  expected.pair_secret.reset();
  if (!(*again == expected)) __builtin_trap();
  if (peers_file_text(*again).value() != *saved) __builtin_trap();
  return 0;
}
