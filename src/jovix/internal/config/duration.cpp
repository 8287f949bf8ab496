/*
 * Turns a text such as "1h30m" into signed 64-bit nanoseconds. parse_duration takes off the sign,
 * then reads number and unit pairs in a loop: leading_int and leading_fraction consume digits from
 * the front of one shared view, and unit_nanos supplies the multiplier. Amounts are summed without
 * a sign, and the sign is applied last.
 */
#include "jovix/internal/config/duration.h"

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

namespace jovix::config {

namespace {

using mirvane::base::make_error;

// 2^63 is the magnitude of INT64_MIN and one more than INT64_MAX.
constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Consumes the leading digits of `s`; nullopt when the number passes 2^63.
std::optional<std::uint64_t> leading_int(std::string_view& s) {
  std::uint64_t x = 0;
  std::size_t i = 0;
  for (; i < s.size() && is_digit(s[i]); ++i) {
    // Keeps x * 10 from wrapping. The largest x let through still reaches 2^63 + 1 with a final 9,
    // hence the second check below.
    if (x > (kLimit - 1) / 10) return std::nullopt;
    x = x * 10 + static_cast<std::uint64_t>(s[i] - '0');
    if (x > kLimit) return std::nullopt;
  }
  // Without leading digits the result is 0 and `s` is unchanged; the caller tells this from a
  // written zero by the size.
  s.remove_prefix(i);
  return x;
}

// Consumes the digits of a fraction; returns the digits that still fit and
// the power of ten they are scaled by (further digits are dropped).
std::pair<std::uint64_t, double> leading_fraction(std::string_view& s) {
  std::uint64_t x = 0;
  double scale = 1;
  bool overflow = false;
  std::size_t i = 0;
  for (; i < s.size() && is_digit(s[i]); ++i) {
    // Digits that no longer fit are still stepped over; left in `s`, they would stand where the
    // unit is expected.
    if (overflow) continue;
    if (x > (kLimit - 1) / 10) {
      overflow = true;
      continue;
    }
    std::uint64_t y = x * 10 + static_cast<std::uint64_t>(s[i] - '0');
    if (y > kLimit) {
      overflow = true;
      continue;
    }
    x = y;
    // For ".25" this ends with x = 25 and scale = 100.
    scale *= 10;
  }
  s.remove_prefix(i);
  return {x, scale};
}

std::optional<std::uint64_t> unit_nanos(std::string_view u) {
  if (u == "ns") return 1;
  // The two byte sequences are the micro sign and the Greek letter mu in UTF-8, which look alike.
  if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") return 1000;
  if (u == "ms") return 1000000;
  if (u == "s") return 1000000000;
  if (u == "m") return 60ull * 1000000000;
  if (u == "h") return 3600ull * 1000000000;
  return std::nullopt;
}

}  // namespace

mirvane::base::Result<std::chrono::nanoseconds> parse_duration(std::string_view text) {
  // Taken before `s` shrinks, so errors show the whole input with its sign.
  const std::string quoted = "\"" + std::string(text) + "\"";
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Tested after the sign is gone, so "-0" passes too. "00" does not match and fails below for
  // want of a unit.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return make_error("invalid duration {}", quoted);
  std::uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || is_digit(s[0]))) return make_error("invalid duration {}", quoted);
    const std::size_t before = s.size();
    auto whole = leading_int(s);
    if (!whole) return make_error("invalid duration {}", quoted);
    const bool has_whole = before != s.size();
    bool has_fraction = false;
    std::uint64_t fraction = 0;
    double scale = 1;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      const std::size_t at = s.size();
      std::tie(fraction, scale) = leading_fraction(s);
      has_fraction = at != s.size();
    }
    if (!has_whole && !has_fraction) return make_error("invalid duration {}", quoted);
    // The unit runs to the next digit or dot, so "1h-1m" fails on the unknown unit "h-".
    std::size_t i = 0;
    while (i < s.size() && s[i] != '.' && !is_digit(s[i])) ++i;
    if (i == 0) return make_error("missing unit in duration {}", quoted);
    auto unit = unit_nanos(s.substr(0, i));
    if (!unit) {
      return make_error("unknown unit \"{}\" in duration {}", std::string(s.substr(0, i)),
                        quoted);
    }
    s.remove_prefix(i);
    std::uint64_t v = *whole;
    // Dividing the limit first avoids a product that wraps.
    if (v > kLimit / *unit) return make_error("invalid duration {}", quoted);
    v *= *unit;
    if (fraction > 0) {
      // For "1.5s" this adds 5 × (10^9 / 10) = 500,000,000; the cast drops parts of a nanosecond.
      v += static_cast<std::uint64_t>(static_cast<double>(fraction) *
                                      (static_cast<double>(*unit) / scale));
      if (v > kLimit) return make_error("invalid duration {}", quoted);
    }
    total += v;
    if (total > kLimit) return make_error("invalid duration {}", quoted);
  }
  if (neg) {
    // -2^63 is the one negative value without a positive twin.
    if (total == kLimit) return std::chrono::nanoseconds(INT64_MIN);
    // The total is below 2^63 here, so both the cast and the negation fit.
    return std::chrono::nanoseconds(-static_cast<std::int64_t>(total));
  }
  if (total > kLimit - 1) return make_error("invalid duration {}", quoted);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(total));
}

}  // namespace jovix::config
