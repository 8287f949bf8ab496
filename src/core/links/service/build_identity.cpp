#include "core/links/service/build_identity.h"

#include "base/ascii.h"
#include "core/links/agents/agent_sdk.h"

#include <cstdlib>

#ifndef MIRVANE_BUILD_ID
#define MIRVANE_BUILD_ID "0000000000000000000000000000000000000000000000000000000000000000"
#endif

namespace mirvane::core {

namespace {

BuildIdentity make_identity() {
  BuildIdentity id{kVersion, kServiceProtocol, MIRVANE_BUILD_ID};
#ifdef MIRVANE_IDENTITY_OVERRIDE
  if (const char* v = std::getenv("MIRVANE_TEST_VERSION"); v && *v) id.version = v;
  if (const char* p = std::getenv("MIRVANE_TEST_PROTOCOL"); p && *p)
    if (auto n = base::parse_u64_decimal(p)) id.protocol = *n;
  if (const char* b = std::getenv("MIRVANE_TEST_BUILD"); b && *b) id.build = b;
#endif
  return id;
}

}  // namespace

const BuildIdentity& build_identity() {
  // Computed once: the identity does not change while the process runs.
  static const auto& id = *new BuildIdentity(make_identity());
  return id;
}

std::string_view compiled_build_id() { return MIRVANE_BUILD_ID; }

std::optional<std::filesystem::path> test_serve_executable() {
#ifdef MIRVANE_IDENTITY_OVERRIDE
  if (const char* e = std::getenv("MIRVANE_TEST_SERVE_EXE"); e && *e) return std::filesystem::path(e);
#endif
  return std::nullopt;
}

}  // namespace mirvane::core
