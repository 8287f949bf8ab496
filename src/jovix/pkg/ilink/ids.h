// Random identifiers the iLink client sends, and the cut of a reply body that
// error texts quote.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace jovix::ilink {

// `n` bytes from the cryptographic random source.
mirvane::base::Result<std::string> random_bytes(size_t n);

// The UIN text a client sends with every request: a random unsigned 32-bit
// number written in decimal, that text in standard base64.
mirvane::base::Result<std::string> generate_uin();
// The same for a given number (the random draw left out).
std::string uin_text(uint32_t number);

// A fresh client message id: a version-4 UUID in lower-case 8-4-4-4-12 form.
mirvane::base::Result<std::string> new_client_id();
// The id made of 16 given bytes (the version and variant bits set).
std::string client_id_from(std::string_view bytes16);

// Lower-case hex digits of the bytes.
std::string hex_lower(std::string_view bytes);

// A reply body for an error text: more than 200 bytes are cut to the first
// 200 followed by "…" (the cut counts bytes).
std::string truncate_body(std::string_view body);

}  // namespace jovix::ilink
