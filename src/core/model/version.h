// The program's release version, shown to users and sent to peers and
// update servers.
#pragma once

namespace mirvane::core {

inline constexpr const char* kVersion = "0.1.44";

}  // namespace mirvane::core
