/*
 * Text helpers over UTF-8 that handle ASCII directly and leave the rest to ICU and the base
 * library. The character classes take one decoded character, which char_at and char_before supply
 * from a byte position, while the counting functions look only at lead bytes and decode nothing.
 */
#include "kestun/unicode.h"

#include "base/unicode_case.h"
#include "base/utf8.h"

#include <unicode/uchar.h>

namespace kestun {

std::string lower(std::string_view s) {
  // ASCII text (the common case) needs no ICU round trip.
  bool ascii = true;
  for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  return mirvane::base::unicode_lower(s);
}

bool is_unicode_alnum(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_unicode_word(char32_t c) {
  if (c < 0x80) return is_ascii_word(c);
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || u_hasBinaryProperty(u, UCHAR_JOIN_CONTROL))
    return true;
  const int8_t type = u_charType(u);
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK ||
         type == U_COMBINING_SPACING_MARK || type == U_DECIMAL_DIGIT_NUMBER ||
         type == U_CONNECTOR_PUNCTUATION;
}

bool is_ascii_word(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char32_t char_at(std::string_view s, size_t at) {
  char32_t c = 0;
  // A decoded length of 0 marks bytes that form no valid character.
  if (mirvane::base::utf8_decode_at(s, at, c) == 0) return U'\uFFFD';
  return c;
}

char32_t char_before(std::string_view s, size_t at) {
  // Back over at most three continuation bytes to the lead byte.
  size_t start = at - 1;
  for (int k = 0; k < 3 && start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80; ++k)
    --start;
  char32_t c = 0;
  size_t len = mirvane::base::utf8_decode_at(s, start, c);
  // The character found must end exactly at `at`. For the bytes C3 A9 80 and `at` 3, the walk goes
  // back to C3, whose character is 2 bytes long and ends at 2, so the stray 80 gives U+FFFD.
  if (len == 0 || start + len != at) return U'\uFFFD';
  return c;
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string_view first_chars(std::string_view s, size_t n) {
  size_t i = 0, seen = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Stops at the lead byte of character n + 1, so the last character kept is whole. For "né!"
      // and n = 2 that is byte 3, which gives "né".
      if (seen == n) break;
      ++seen;
    }
  }
  // A view into `s`, valid only as long as the text behind it; a text with fewer than n characters
  // comes back whole.
  return s.substr(0, i);
}

std::string_view trim(std::string_view s) { return mirvane::base::trim_unicode_space(s); }


}  // namespace kestun
