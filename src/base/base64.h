// Base64 (RFC 4648, standard alphabet, with padding).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::base {

std::string base64_encode(std::string_view bytes);
// None unless `text` is canonical padded Base64 (no white space).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace mirvane::base
