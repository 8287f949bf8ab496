// Files a reply carries inline as Base64 data URLs, and the bounds on the
// files a reply produces.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mirvane::core {

// The most bytes one produced file may have, however it arrives.
inline constexpr size_t kProducedFileLimit = 26'214'400;
// The longest Base64 payload (white space left out) that can decode to
// that many bytes.
inline constexpr size_t kDataUrlPayloadLimit = 34'952'540;

// A Base64 data URL: its media type (lower case) and bytes; none for any
// other text, an empty or oversized payload.
std::optional<std::pair<std::string, std::string>> decode_data_url(std::string_view text);

}  // namespace mirvane::core
