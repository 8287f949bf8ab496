// Content digests: the SHA-256 names of files, images and secrets that the
// daemon and its users derive from their bytes.
#pragma once

#include <string>
#include <string_view>

namespace zorbel {

// Lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);

}  // namespace zorbel
