// SipHash with a selectable number of compression and finalisation rounds.
// The program's stable 64-bit hash is SipHash-1-3 with both keys zero; it is
// used for change stamps that never leave the process.
#pragma once

#include <cstdint>
#include <string_view>

namespace mirvane::base {

// SipHash-c-d of `data` under the 128-bit key (k0, k1).
uint64_t siphash(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, std::string_view data);

// SipHash-1-3 with both keys zero, over `data` followed by one byte 0xFF
// (the framing byte keeps hashes of strings apart from hashes of their
// prefixes when several strings are fed in turn).
uint64_t siphash13_text(std::string_view data);

}  // namespace mirvane::base
