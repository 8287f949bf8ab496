/*
 * Computes SipHash over one or two pieces of text as if they were joined. The input goes through
 * the four-word state in 8-byte little-endian words, then a last word with the leftover bytes and
 * the length, then the finalisation rounds. Both public functions use this one path and differ
 * only in rounds, key and the extra frame byte.
 */
#include "base/siphash.h"

#include <cstring>
#include <string>

namespace mirvane::base {
namespace {

// `b` must lie between 1 and 63, since a shift by 64 is undefined.
inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
};

// Builds the word byte by byte, so the result does not depend on the machine's byte order or on
// the alignment of `p`.
inline uint64_t load_le64(const unsigned char* p) {
  uint64_t x = 0;
  for (int i = 7; i >= 0; --i) x = (x << 8) | p[i];
  return x;
}

// Hashes the concatenation of `a` and `b` without copying them together.
uint64_t siphash_parts(int c, int d, uint64_t k0, uint64_t k1, std::string_view a,
                       std::string_view b) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  const uint64_t total = a.size() + b.size();
  unsigned char block[8];
  size_t fill = 0;
  auto compress = [&](uint64_t m) {
    s.v3 ^= m;
    for (int i = 0; i < c; ++i) s.round();
    s.v0 ^= m;
  };
  for (std::string_view part : {a, b}) {
    const auto* p = reinterpret_cast<const unsigned char*>(part.data());
    size_t n = part.size();
    while (n > 0) {
      // Whole words are read directly only while nothing is buffered; otherwise bytes would be
      // hashed out of order. With 23 bytes and then 1, two words go directly, seven bytes wait in
      // `block`, and the last byte completes the third word.
      if (fill == 0 && n >= 8) {
        compress(load_le64(p));
        p += 8;
        n -= 8;
        continue;
      }
      block[fill++] = *p++;
      --n;
      if (fill == 8) {
        compress(load_le64(block));
        fill = 0;
      }
    }
  }
  // The top byte holds the length modulo 256. At most seven bytes are left over, so they fill the
  // lower bytes without touching it.
  uint64_t last = (total & 0xff) << 56;
  for (size_t i = 0; i < fill; ++i) last |= uint64_t(block[i]) << (8 * i);
  compress(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < d; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

uint64_t siphash(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, std::string_view data) {
  return siphash_parts(c_rounds, d_rounds, k0, k1, data, {});
}

uint64_t siphash13_text(std::string_view data) {
  static constexpr char kFrame[1] = {'\xff'};
  return siphash_parts(1, 3, 0, 0, data, std::string_view(kFrame, 1));
}

}  // namespace mirvane::base
