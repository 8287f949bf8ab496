// Where scripts/install-deps puts the agent CLIs and SDKs the tests run
// (MIRVANE_TEST_AGENTS overrides it).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace mirvane::testing {

inline std::filesystem::path test_agents_dir() {
  const char* v = std::getenv("MIRVANE_TEST_AGENTS");
  return v && *v ? std::filesystem::path(v) : std::filesystem::path("/opt/mirvane-test-agents");
}

inline std::filesystem::path test_agent_bin(const char* name) {
  return test_agents_dir() / "node_modules" / ".bin" / name;
}

// Whether the npm package `name` (e.g. "@modelcontextprotocol/sdk") is
// installed there.
inline bool test_package_installed(std::string_view name) {
  return std::filesystem::exists(test_agents_dir() / "node_modules" / std::string(name) / "package.json");
}

// On CI (CI=true) scripts/install-deps has run, so a missing package is a
// fault: tests fail there instead of skipping.
inline bool test_packages_required() {
  const char* v = std::getenv("CI");
  return v && std::string_view(v) == "true";
}

}  // namespace mirvane::testing
