// The cloud-agent service's structured error body, as its replies and its
// stream carry it.
#pragma once

#include <cstdint>
#include <string>

namespace mirvane::core::brindlow {

struct ApiError {
  uint16_t status = 0;
  std::string code;
  std::string message;
  // "code: message", the message alone without a code, or a generic text
  // naming status and code without a message.
  std::string text() const;
};

}  // namespace mirvane::core::brindlow
