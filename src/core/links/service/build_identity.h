// What this build says about itself to a desktop and what a desktop compares
// with the service it finds: the version, the protocol of the desktop
// methods and a build id that tells two builds of one version apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// The protocol of the desktop methods that this build speaks.
inline constexpr uint64_t kServiceProtocol = 1;

struct BuildIdentity {
  std::string version;
  uint64_t protocol = kServiceProtocol;
  // 64 lowercase hexadecimal characters, fixed when the program is built.
  std::string build;
};

// This build's identity. Test builds (only those) let the environment
// replace each value (MIRVANE_TEST_VERSION, MIRVANE_TEST_PROTOCOL,
// MIRVANE_TEST_BUILD), so tests can run an older, newer or other build of
// the real service; release builds have no such path.
const BuildIdentity& build_identity();

// The build id fixed when this program was built, whatever a test build's
// environment says (the modules beside the program carry the same one).
std::string_view compiled_build_id();

// Test builds only: the program a desktop starts its service with, from
// MIRVANE_TEST_SERVE_EXE (a test binary is not the program); none in
// release builds or when unset.
std::optional<std::filesystem::path> test_serve_executable();

}  // namespace mirvane::core
