// Whether this process runs with the superuser's rights.
#pragma once

namespace mirvane::platform {

// True when the effective user is root.
bool running_as_superuser();

}  // namespace mirvane::platform
