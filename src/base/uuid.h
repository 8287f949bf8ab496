// Random (version 4) and time-ordered (version 7, RFC 9562) UUIDs.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace mirvane::base {

using Uuid = std::array<std::uint8_t, 16>;

// A version-4 UUID from the system's random source.
Uuid uuid_v4();
// A version-7 UUID: 48 bits of Unix milliseconds, then random bits. The
// process has one sequence: every id sorts after the one made before it,
// also within one millisecond (the random bits of the previous id plus one).
// Thread-safe.
Uuid uuid_v7();

// 32 lowercase hexadecimal digits, no hyphens.
std::string uuid_simple(const Uuid& u);
// The 36-character hyphenated lowercase form (8-4-4-4-12).
std::string uuid_hyphenated(const Uuid& u);

}  // namespace mirvane::base
