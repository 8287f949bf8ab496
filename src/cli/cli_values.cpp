#include "cli/cli_values.h"

#include "base/ascii.h"
#include "base/utf8.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace mirvane::cli {

namespace {

bool ascii_ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

size_t digits_at(std::string_view s, size_t& i) {
  size_t n = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    ++i;
    ++n;
  }
  return n;
}

}  // namespace

std::optional<double> parse_number(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (ascii_ieq(body, "inf") || ascii_ieq(body, "infinity")) return negative ? -HUGE_VAL : HUGE_VAL;
  if (ascii_ieq(body, "nan")) return std::nan("");
  size_t i = 0;
  size_t digits = digits_at(body, i);
  if (i < body.size() && body[i] == '.') {
    ++i;
    digits += digits_at(body, i);
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    if (digits_at(body, i) == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  const std::string text(s);
  return std::strtod(text.c_str(), nullptr);
}

std::optional<uint64_t> parse_element_index(std::string_view text) {
  std::string_view t = base::trim_unicode_space(text);
  while (!t.empty() && (t.front() == '[' || t.front() == ']')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == '[' || t.back() == ']')) t.remove_suffix(1);
  return base::parse_u64_decimal(t);
}

base::codec::Value number_value(double d) { return std::isfinite(d) ? base::codec::Value(d) : base::codec::Value(); }

}  // namespace mirvane::cli
