// Opening an address in the user's default browser: `xdg-open` with the
// address as its one argument (no shell), started as a program of its own
// and never awaited.
#pragma once

#include "base/result.h"

#include <string>

namespace mirvane::platform {

// The error is the system's when the opener cannot be started.
base::Status open_in_default_browser(const std::string& address);

}  // namespace mirvane::platform
