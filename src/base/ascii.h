// ASCII-only text handling that must not depend on the locale: case
// folding for names and markers, and decimal numbers as people type them.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::base {

// A copy of `s` with A-Z turned into a-z; every other byte unchanged.
std::string ascii_lower(std::string_view s);

// True when `a` and `b` are equal once A-Z and a-z are taken as the same.
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);

// True when `s` holds a byte other than the digits 0-9 (so a non-ASCII
// digit counts); false for an empty text.
bool has_non_digit(std::string_view s);

// The value of the hexadecimal digit `c` (0-9, a-f, A-F); -1 for any other
// byte.
int hex_digit_value(char c);

// The backslash escape the text formats here share for `c`: \" \\ \n \r
// and \t; empty for any other byte.
inline std::string_view short_escape(unsigned char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return {};
  }
}

// True when `text` starts with an absolute URL's scheme: a letter, then at
// least one more letter, digit, "+", "-" or "." before a colon (so "C:" is
// a drive letter, not a scheme).
bool has_url_scheme(std::string_view text);

// The value of an unsigned decimal number as a person types it: one
// optional leading "+", then one or more digits 0-9 (leading zeros
// allowed); none for anything else or a value past 2^64 - 1.
std::optional<uint64_t> parse_u64_decimal(std::string_view s);

// The same number, at most `max`, or why it is none, worded as the command
// line words its integer options: "cannot parse integer from empty string",
// "invalid digit found in string" (also for a lone "+"), "number too large
// to fit in target type". Digits are read left to right and the first fault
// met is the one reported.
Result<uint64_t> parse_unsigned_worded(std::string_view s, uint64_t max = UINT64_MAX);

}  // namespace mirvane::base
