/*
 * Turns three optional texts into one name: each part is appended in a fixed order to a byte
 * string, which is then hashed and printed as hex.
 */
#include "desktop/projects/surface_key.h"

#include "base/siphash.h"
#include "core/model/threads/text.h"

#include <cstdio>

namespace mirvane::desktop {

namespace {

// An absent part gives eight zero bytes; an empty text gives 01, seven zeros and FF, so the two
// never look alike.
void feed(std::string& out, const std::optional<std::string>& part) {
  const uint64_t present = part ? 1 : 0;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((present >> (8 * i)) & 0xFF));
  if (part) {
    out += *part;
    out.push_back(static_cast<char>(0xFF));
  }
}

}  // namespace

std::string surface_key_bytes(const std::optional<std::string>& first,
                              const std::optional<std::filesystem::path>& folder,
                              const std::optional<std::string>& second) {
  std::string bytes;
  feed(bytes, first);
  feed(bytes, folder ? std::optional<std::string>(core::path_lossy(*folder)) : std::nullopt);
  feed(bytes, second);
  return bytes;
}

std::string surface_key(const std::optional<std::string>& first, const std::optional<std::filesystem::path>& folder,
                        const std::optional<std::string>& second) {
  const uint64_t h = base::siphash(1, 3, 0, 0, surface_key_bytes(first, folder, second));
  // Sixteen digits of a 64-bit value plus the terminator. %llx does not pad, so a small hash gives
  // a shorter key.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(h));
  return std::string("surface-") + hex;
}

}  // namespace mirvane::desktop
