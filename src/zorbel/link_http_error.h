// The error of the hub link's HTTP transport when the hub refuses the
// link's credentials.
#pragma once

#include "base/error.h"

#include <string>

namespace zorbel {

struct Unauthorized {
  std::string text() const { return "unauthorized"; }
  std::string debug() const { return "Unauthorized"; }
  mirvane::base::Error to_error() const { return mirvane::base::Error(text()); }
};

}  // namespace zorbel
