// This computer's host name, as the system reports it.
#pragma once

#include <optional>
#include <string>

namespace mirvane::platform {

// The host name (possibly empty); none when the system cannot say.
std::optional<std::string> host_name();

}  // namespace mirvane::platform
