// libFuzzer target: a sync handshake's request target, as the listener reads
// it for the carrier's token and the path. A carrier is found only when one
// query segment is exactly "token=" and that carrier's token; the path is
// never empty and never holds the query.
#include "core/links/listen/sync_target.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view target(reinterpret_cast<const char*>(data), size);
  const std::array<std::string, 3> tokens = {"core-0123", "relay-4567", "peer-89ab"};
  auto carrier = mirvane::core::target_carrier(target, tokens);
  if (carrier) {
    const std::string segment = "token=" + tokens[static_cast<std::size_t>(*carrier)];
    const auto q = target.find('?');
    if (q == std::string_view::npos) __builtin_trap();
    const std::string query = "&" + std::string(target.substr(q + 1)) + "&";
    if (query.find("&" + segment + "&") == std::string::npos) __builtin_trap();
  }
  const std::string_view path = mirvane::core::target_path(target);
  if (path.empty() || path.find('?') != std::string_view::npos) __builtin_trap();
  // The core token appended as a segment of its own is always found.
  const std::string with = std::string(target.substr(0, target.find('?'))) + "?x&token=core-0123";
  if (mirvane::core::target_carrier(with, tokens) != mirvane::core::SyncCarrier::core) __builtin_trap();
  return 0;
}
