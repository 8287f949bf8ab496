#include "jovix/internal/api/fields.h"

#include "base/utf8.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace jovix::api {

const nlohmann::json* BodyFields::member(std::string_view key) const {
  if (!value_.is_object()) return nullptr;
  auto it = value_.find(key);
  if (it == value_.end() || it->is_null()) return nullptr;
  return &*it;
}

void BodyFields::refuse(std::string message) {
  if (!wrong_) wrong_ = std::move(message);
}

void BodyFields::text(std::string_view key, std::string& out) {
  const auto* v = member(key);
  if (!v) return;
  if (!v->is_string()) {
    refuse("field " + std::string(key) + " must be a string");
    return;
  }
  out = v->get<std::string>();
}

void BodyFields::integer(std::string_view key, std::int64_t& out) {
  const auto* v = member(key);
  if (!v) return;
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    out = u > kMax ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(u);
    return;
  }
  if (v->is_number_integer()) {
    out = v->get<std::int64_t>();
    return;
  }
  if (v->is_number_float()) {
    // Integers too long for 64 bits arrive as floating point.
    const double d = v->get<double>();
    if (d == std::floor(d)) {
      constexpr double kLimit = 9223372036854775807.0;
      if (d >= kLimit) out = std::numeric_limits<std::int64_t>::max();
      else if (d <= -kLimit) out = std::numeric_limits<std::int64_t>::min();
      else out = static_cast<std::int64_t>(d);
      return;
    }
  }
  refuse("field " + std::string(key) + " must be an integer");
}

std::optional<Response> BodyFields::refusal() const {
  if (!value_.is_object() && !value_.is_null())
    return error_response(400, "invalid_request", "invalid JSON body: the body must be an object");
  if (wrong_) return error_response(400, "invalid_request", "invalid JSON body: " + *wrong_);
  return std::nullopt;
}

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = 0;
    i += std::max<std::size_t>(1, mirvane::base::utf8_decode_at(s, i, c));
    ++n;
  }
  return n;
}

}  // namespace jovix::api
