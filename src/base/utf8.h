#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mirvane::base {

// True when `s` is well-formed UTF-8 (no overlongs, surrogates or values
// past U+10FFFF).
bool is_valid_utf8(std::string_view s);

// True for the characters with Unicode's White_Space property.
bool is_unicode_space(char32_t c);

// Decodes the well-formed UTF-8 character starting at s[i] into `out` and
// returns its length in bytes; 0 when the bytes there are not one.
size_t utf8_decode_at(std::string_view s, size_t i, char32_t& out);

// The characters in `s`: its well-formed UTF-8 sequences, each byte that
// is not part of one counting as one more.
size_t utf8_code_points(std::string_view s);

// Appends `c` encoded as UTF-8 (one to four bytes; the caller gives a
// scalar value).
void append_utf8(std::string& out, char32_t c);

// `s` without leading and trailing Unicode white space. Bytes that are not
// valid UTF-8 are never trimmed.
std::string_view trim_unicode_space(std::string_view s);
// True when `s` holds a character with Unicode's White_Space property.
bool contains_unicode_space(std::string_view s);

}  // namespace mirvane::base
