/*
 * Works one byte at a time with plain range comparisons, so a byte of 0x80 or above matches no
 * range and is either left alone or refused. Both case functions share one folding helper. The
 * optional-returning number parser is the worded one with its error text dropped, so the two
 * accept the same texts.
 */
#include "base/ascii.h"

namespace mirvane::base {

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool has_non_digit(std::string_view s) { return s.find_first_not_of("0123456789") != std::string_view::npos; }

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool has_url_scheme(std::string_view text) {
  const size_t colon = text.find(':');
  // Two characters must stand before the colon: "C:\dir" has it at index 1 and stops here, while
  // "ab:" goes on to the loop.
  if (colon == std::string_view::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Digits and punctuation count only after the first character, so "1http" fails at i = 0 but
    // "x-y.z" passes.
    const bool more = i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
    if (!letter && !more) return false;
  }
  return true;
}

std::optional<uint64_t> parse_u64_decimal(std::string_view s) {
  auto v = parse_unsigned_worded(s);
  if (!v.ok()) return std::nullopt;
  return *v;
}

Result<uint64_t> parse_unsigned_worded(std::string_view s, uint64_t max) {
  if (s.empty()) return make_error("cannot parse integer from empty string");
  // Only one plus is dropped; the second one in "++1" meets the digit test and fails there.
  if (s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return make_error("invalid digit found in string");
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return make_error("invalid digit found in string");
    auto d = static_cast<uint64_t>(c - '0');
    // Checked before multiplying, so v * 10 + d neither passes max nor wraps. With max 65535 and v
    // = 6553, the digit 5 is accepted and 6 is refused.
    if (v > max / 10 || (v == max / 10 && d > max % 10))
      return make_error("number too large to fit in target type");
    v = v * 10 + d;
  }
  return v;
}

}  // namespace mirvane::base
