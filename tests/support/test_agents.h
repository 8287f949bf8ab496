// Where scripts/install-deps puts the agent CLIs and SDKs the tests run
// (MIRVANE_TEST_AGENTS overrides it).
#pragma once

#include <cstdlib>
#include <filesystem>

namespace mirvane::testing {

inline std::filesystem::path test_agents_dir() {
  const char* v = std::getenv("MIRVANE_TEST_AGENTS");
  return v && *v ? std::filesystem::path(v) : std::filesystem::path("/opt/mirvane-test-agents");
}

inline std::filesystem::path test_agent_bin(const char* name) {
  return test_agents_dir() / "node_modules" / ".bin" / name;
}

}  // namespace mirvane::testing
