// The Unicode rules the group-chat logic needs: full lower-casing, the
// character classes its boundary rules use, and character counts. Texts are
// UTF-8; a byte that is not part of a valid character is taken as U+FFFD.
#pragma once

#include "base/ascii.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kestun {

// Full Unicode lower-casing (no locale: "İ" becomes "i̇", a final "Σ" "ς").
std::string lower(std::string_view s);

// Alphabetic, or of general category Nd, Nl or No.
bool is_unicode_alnum(char32_t c);
// A word character in the Unicode sense: alphabetic, a combining mark, a
// decimal digit, connector punctuation ("_") or a joiner.
bool is_unicode_word(char32_t c);
// An ASCII letter, an ASCII digit or "_".
bool is_ascii_word(char32_t c);

// The character that starts at byte `at` / ends just before byte `at`.
// Callers pass 0 < at (before) or at < s.size() (at).
char32_t char_at(std::string_view s, size_t at);
char32_t char_before(std::string_view s, size_t at);

// Number of characters (Unicode scalar values).
size_t char_count(std::string_view s);
// The first `n` characters of `s`.
std::string_view first_chars(std::string_view s, size_t n);

// `s` without Unicode white space at either end.
std::string_view trim(std::string_view s);

// Equal apart from ASCII letter case.
using mirvane::base::eq_ignore_ascii_case;

}  // namespace kestun
