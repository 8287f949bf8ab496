#include "core/remote/relay_api_error.h"

#include <fmt/format.h>

namespace mirvane::core {

namespace {

// A text in double quotes with quotes, backslashes and control characters
// escaped, so one log line stays one line.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string ApiError::text() const { return fmt::format("relay returned {}: {}", status, message); }

std::string ApiError::debug() const {
  return fmt::format("ApiError {{ status: {}, message: {} }}", status, quoted(message));
}

}  // namespace mirvane::core
