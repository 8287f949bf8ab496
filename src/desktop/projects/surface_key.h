// A short stable identifier of up to three optional texts (a terminal's
// surface): "surface-" and the lower-case hex of their SipHash-1-3 (keys
// zero), each part fed as a little-endian presence word and, when present,
// its bytes and 0xFF.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::desktop {

std::string surface_key(const std::optional<std::string>& first, const std::optional<std::filesystem::path>& folder,
                        const std::optional<std::string>& second);

// The bytes `surface_key` hashes.
std::string surface_key_bytes(const std::optional<std::string>& first,
                              const std::optional<std::filesystem::path>& folder,
                              const std::optional<std::string>& second);

}  // namespace mirvane::desktop
