// Reading the members of a decoded request body into a handler's fields:
// keys the handler does not read are ignored, a missing key or a null keeps
// the field's empty value, and a value of another type is the same 400
// answer as a body that does not decode.
#pragma once

#include "jovix/internal/api/http.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace jovix::api {

class BodyFields {
 public:
  explicit BodyFields(const nlohmann::json& value) : value_(value) {}

  // A JSON object is required of the body as a whole.
  bool is_object() const { return value_.is_object(); }

  void text(std::string_view key, std::string& out);
  // Integers beyond the 64-bit range saturate; a fraction is refused.
  void integer(std::string_view key, std::int64_t& out);

  // The refusal of the first member that had the wrong type, if any.
  std::optional<Response> refusal() const;

 private:
  const nlohmann::json* member(std::string_view key) const;
  void refuse(std::string message);

  const nlohmann::json& value_;
  std::optional<std::string> wrong_;
};

// Characters of a text, as its length limits count them: each byte that
// starts no UTF-8 character counts as one.
std::size_t count_chars(std::string_view s);

}  // namespace jovix::api
