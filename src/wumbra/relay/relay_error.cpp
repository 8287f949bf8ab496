#include "wumbra/relay/relay_error.h"

#include "base/codec/writer.h"

#include <fmt/format.h>

namespace wumbra {

std::string ApiError::text() const { return fmt::format("relay returned {}: {}", status, message); }

std::string ApiError::debug() const {
  // The message quoted and escaped, so one log line stays one line.
  std::string quoted;
  mirvane::base::codec::append_json_string(quoted, message);
  return fmt::format("ApiError {{ status: {}, message: {} }}", status, quoted);
}

RelayError RelayError::ws_refused(std::uint16_t status) {
  RelayError r;
  r.kind = RelayErrorKind::ws_status;
  r.status = status;
  r.error = mirvane::base::make_error("the relay answered the WebSocket opening with HTTP {}",
                                      status);
  return r;
}

}  // namespace wumbra
