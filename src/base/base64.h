// Base64 (RFC 4648): the standard alphabet with padding, and the URL-safe
// alphabet without padding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::base {

std::string base64_encode(std::string_view bytes);
// None unless `text` is canonical padded Base64 (no white space).
std::optional<std::string> base64_decode(std::string_view text);

// URL-safe alphabet ("-" and "_"), no "=" written.
std::string base64url_encode(std::string_view bytes);
// None unless `text` is canonical unpadded URL-safe Base64: no "=", nothing
// outside the alphabet, and zero bits left over in the last character.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace mirvane::base
