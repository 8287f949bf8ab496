#pragma once

namespace jovix::cmd {

// The program's version: printed by `version`, logged at start, reported by
// the health route and the sidecar's handshake.
inline constexpr const char* kVersion = "0.1.0";

}  // namespace jovix::cmd
