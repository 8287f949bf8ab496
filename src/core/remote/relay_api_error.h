// The error of the relay's HTTP API: the relay answered a request with an
// error status.
#pragma once

#include "base/error.h"

#include <cstdint>
#include <string>

namespace mirvane::core {

struct ApiError {
  std::uint16_t status = 0;
  std::string message;

  // "relay returned 404: not found" (the colon stays when the message is
  // empty).
  std::string text() const;
  // For logs: ApiError { status: 404, message: "not found" }.
  std::string debug() const;
  // As an error value carrying text().
  base::Error to_error() const { return base::Error(text()); }
};

}  // namespace mirvane::core
