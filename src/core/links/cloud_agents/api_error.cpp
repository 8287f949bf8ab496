/*
 * Renders a service error as one line; an empty message with status 404 still names the status.
 */
#include "core/links/cloud_agents/api_error.h"

#include <fmt/format.h>

namespace mirvane::core::brindlow {

std::string ApiError::text() const {
  if (message.empty()) return fmt::format("Brindlow error ({}, {})", status, code);
  if (code.empty()) return message;
  return code + ": " + message;
}

}  // namespace mirvane::core::brindlow
