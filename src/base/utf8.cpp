/*
 * Validates, decodes, encodes and trims UTF-8 by hand. Decoding one character ends in the
 * validator, so both agree on what is well formed, and the counting, searching and trimming
 * functions build on that decoder. A decoded length of 0 marks a byte that starts no valid
 * character, and each caller decides how to get past it.
 */
#include "base/utf8.h"

#include <cstring>

#include <cstdint>

namespace mirvane::base {

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    // Eight ASCII bytes at a time, the common case of a session log.
    if (i + 8 <= n) {
      // The mask picks the top bit of each byte, clear in all eight only for ASCII. Copying avoids
      // an unaligned read.
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) { ++i; continue; }
    int len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + static_cast<size_t>(len) > n) return false;
    for (int k = 1; k < len; ++k) {
      auto cc = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects a value that fits a shorter form: C0 AF decodes to 0x2F, below the 0x80 where two
    // bytes begin.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000))
      return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// `i` must be below `s.size()`. `out` may already be overwritten when 0 is returned.
size_t utf8_decode_at(std::string_view s, size_t i, char32_t& out) {
  auto c = static_cast<uint8_t>(s[i]);
  size_t len;
  if (c < 0x80) { out = c; return 1; }
  if ((c & 0xE0) == 0xC0) { len = 2; out = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { len = 3; out = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { len = 4; out = c & 0x07; }
  else return 0;
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    auto cc = static_cast<uint8_t>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    out = (out << 6) | (cc & 0x3F);
  }
  // The loop checks only the bit patterns; this refuses overlongs, surrogates and values past
  // U+10FFFF.
  return is_valid_utf8(s.substr(i, len)) ? len : 0;
}

size_t utf8_code_points(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    char32_t c;
    const size_t len = utf8_decode_at(s, i, c);
    i += len ? len : 1;
  }
  return n;
}

bool contains_unicode_space(std::string_view s) {
  // Stepping by one byte is enough: continuation bytes inside a character decode to 0 and cannot
  // match.
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c;
    size_t len = utf8_decode_at(s, i, c);
    if (len != 0 && is_unicode_space(c)) return true;
  }
  return false;
}

std::string_view trim_unicode_space(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    char32_t c;
    size_t len = utf8_decode_at(s, begin, c);
    if (len == 0 || !is_unicode_space(c)) break;
    begin += len;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the lead byte of the last character.
    size_t start = end - 1;
    while (start > begin && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80 && end - start < 4)
      --start;
    char32_t c;
    size_t len = utf8_decode_at(s, start, c);
    // The character must fill exactly the bytes up to `end`; a cut one such as E3 80 decodes to 0
    // and stops the trimming.
    if (len != end - start || !is_unicode_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// The lead byte carries the length and the top bits, each later byte six more: U+00E9 becomes C3
// A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace mirvane::base
