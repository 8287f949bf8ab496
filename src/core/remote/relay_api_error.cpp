#include "core/remote/relay_api_error.h"

#include "base/codec/writer.h"

#include <fmt/format.h>

namespace mirvane::core {

std::string ApiError::text() const { return fmt::format("relay returned {}: {}", status, message); }

std::string ApiError::debug() const {
  // The message quoted and escaped, so one log line stays one line.
  std::string quoted;
  base::codec::append_json_string(quoted, message);
  return fmt::format("ApiError {{ status: {}, message: {} }}", status, quoted);
}

}  // namespace mirvane::core
