/*
 * Builds the wording of decoding errors and the text forms of floats. The error helpers format a
 * message, using describe() or names_text() for the variable part, and pass it to fail(), which
 * keeps the first message with its offset and returns false, so a reader can return the call
 * directly. error_text() later joins that message to a line and column worked out from the offset.
 * Both float writers take their digits from shortest_digits() and differ in whether extreme
 * magnitudes get an exponent.
 */
#include "base/codec/ctx.h"

#include "base/ascii.h"
#include "base/codec/parse.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace mirvane::base::codec {

bool Ctx::fail(std::string message, uint32_t offset) {
  // A later failure leaves the stored message and offset alone, so an outer reader that reports
  // again while unwinding cannot hide the innermost cause.
  if (!failed_) {
    failed_ = true;
    message_ = std::move(message);
    offset_ = offset;
  }
  return false;
}

bool Ctx::invalid_type(const Value& found, std::string_view expected) {
  return fail(fmt::format("invalid type: {}, expected {}", describe(found), expected), found.end());
}

bool Ctx::invalid_value(const Value& found, std::string_view expected) {
  return fail(fmt::format("invalid value: {}, expected {}", describe(found), expected),
              found.end());
}

bool Ctx::invalid_length(size_t n, std::string_view expected, uint32_t offset) {
  return fail(fmt::format("invalid length {}, expected {}", n, expected), offset);
}

bool Ctx::missing_field(std::string_view key, uint32_t offset) {
  return fail(fmt::format("missing field `{}`", key), offset);
}

bool Ctx::duplicate_field(std::string_view key, uint32_t offset) {
  return fail(fmt::format("duplicate field `{}`", key), offset);
}

bool Ctx::unknown_variant(std::string_view name, std::span<const std::string_view> names,
                          uint32_t offset) {
  return fail(fmt::format("unknown variant `{}`, expected {}", name, names_text(names)), offset);
}

// The order of the tests matters: a buffered value gets the sequence wording even when its source
// is text.
bool Ctx::too_long(size_t n, size_t fields, const Value& array) {
  if (buffered_) {
    return invalid_length(n, fields == 1 ? std::string("1 element in sequence")
                                         : fmt::format("{} elements in sequence", fields),
                          array.end());
  }
  if (source_ == Source::text) {
    const auto& arr = array.as_array();
    // Points one past the first byte of the first extra element. For two fields and `[1,2,3]`, the
    // element `3` begins at 5, so the offset is 6 and the error reads column 6. The array's end is
    // the fallback when there is no element at that index.
    uint32_t at = fields < arr.size() ? arr[fields].begin() + 1 : array.end();
    return fail("trailing characters", at);
  }
  return invalid_length(n, "fewer elements in array", array.end());
}

std::string Ctx::error_text() const {
  // A parsed value has no source text, so its offset means nothing and is left out.
  if (source_ != Source::text) return message_;
  auto lc = line_col(text_, offset_);
  return fmt::format("{} at line {} column {}", message_, lc.line, lc.column);
}

namespace {

void append_escaped(std::string& out, std::string_view s) {
  for (char ch : s) {
    // Without the unsigned cast, bytes past ASCII could be negative and pass the test for control
    // characters below. As it is, they are copied unchanged, which keeps UTF-8 sequences whole.
    auto c = static_cast<unsigned char>(ch);
    if (const std::string_view e = short_escape(c); !e.empty()) out += e;
    else if (c == '\0') out += "\\0";
    else if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
    else out.push_back(ch);
  }
}

// Shortest round-trip digits and the decimal exponent of the first digit:
// d = 0.DIGITS * 10^(point).
void shortest_digits(double d, std::string& digits, int& point) {
  // to_chars without a precision gives the shortest form that reads back to the same double, at
  // most 24 characters, so the buffer has room to spare.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  auto e = sci.find('e');
  std::string_view mant = sci.substr(0, e);
  int exp = 0;
  // from_chars does not accept a leading plus sign, so it is stepped over; a minus sign is left
  // for it to read.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  digits.clear();
  for (char c : mant)
    if (c >= '0' && c <= '9') digits.push_back(c);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Scientific form has one digit before the point, while this form has none, hence the extra one.
  // 1234.5 prints as 1.2345e+03, giving digits 12345 and point 4, that is 0.12345 * 10^4.
  point = exp + 1;
}

}  // namespace

std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string out;
  // signbit also catches negative zero, which a comparison with 0 would miss; it comes out as
  // -0.0.
  if (std::signbit(d)) out.push_back('-');
  double a = std::fabs(d);
  if (a == 0) return out + "0.0";
  std::string digits;
  int point;
  shortest_digits(a, digits, point);
  int len = static_cast<int>(digits.size());
  // The value is below 1, so -point zeros go between the decimal point and the digits: 0.00015 has
  // digits 15 and point -3, giving 0.00015 again.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= len) {
    out += digits;
    out.append(static_cast<size_t>(point - len), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(point));
  }
  return out;
}

std::string float_json(double d) {
  // JSON has no spelling for NaN or infinity.
  if (!std::isfinite(d)) return "null";
  std::string out;
  if (std::signbit(d)) out.push_back('-');
  double a = std::fabs(d);
  if (a == 0) return out + "0.0";
  std::string digits;
  int kk;
  shortest_digits(a, digits, kk);
  int len = static_cast<int>(digits.size());
  int k = kk - len;  // exponent of the last digit
  // An integral value of at most 16 digits is written out in full: 1e15 has kk 16 and k 15 and
  // becomes 1000000000000000.0, while 1e16 has kk 17 and ends up as 1e16.
  if (0 <= k && kk <= 16) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    out.append(digits, 0, static_cast<size_t>(kk));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    // Down to kk -4 the zeros are written out, so 1e-5 becomes 0.00001; 1e-6 has kk -5 and takes
    // the exponent form.
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else if (len == 1) {
    out += digits;
    out += fmt::format("e{}", kk - 1);
  } else {
    // The decimal point moves behind the first digit, so the exponent is kk - 1: digits 15 with kk
    // -6 give 1.5e-7.
    out.push_back(digits[0]);
    out.push_back('.');
    out.append(digits, 1);
    out += fmt::format("e{}", kk - 1);
  }
  return out;
}

std::string describe(const Value& v) {
  switch (v.type()) {
    case Type::Null: return "null";
    case Type::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Type::UInt: return fmt::format("integer `{}`", v.as_u64());
    case Type::Int: return fmt::format("integer `{}`", v.as_i64());
    case Type::Float: return fmt::format("floating point `{}`", float_text(v.as_f64()));
    case Type::String: {
      std::string out = "string \"";
      append_escaped(out, v.as_string());
      out.push_back('"');
      return out;
    }
    case Type::Array: return "sequence";
    case Type::Object: return "map";
  }
  return "value";
}

std::string names_text(std::span<const std::string_view> names) {
  if (names.empty()) return "no variants";
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

}  // namespace mirvane::base::codec
