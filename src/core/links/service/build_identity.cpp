/*
 * Fills the identity from compiled-in constants and keeps that one copy for the whole process;
 * with MIRVANE_IDENTITY_OVERRIDE defined, environment values replace single fields before the copy
 * is stored.
 */
#include "core/links/service/build_identity.h"

#include "base/ascii.h"
#include "core/model/version.h"
#include "platform/env/env.h"

#include <cstdlib>

#ifndef MIRVANE_BUILD_ID
#define MIRVANE_BUILD_ID "0000000000000000000000000000000000000000000000000000000000000000"
#endif

namespace mirvane::core {

namespace {

BuildIdentity make_identity() {
  BuildIdentity id{kVersion, kServiceProtocol, MIRVANE_BUILD_ID};
#ifdef MIRVANE_IDENTITY_OVERRIDE
  if (auto v = platform::env("MIRVANE_TEST_VERSION")) id.version = *v;
  // A value that isn't a decimal number leaves kServiceProtocol in place.
  if (auto p = platform::env("MIRVANE_TEST_PROTOCOL"))
    if (auto n = base::parse_u64_decimal(*p)) id.protocol = *n;
  if (auto b = platform::env("MIRVANE_TEST_BUILD")) id.build = *b;
#endif
  return id;
}

}  // namespace

// The object is allocated and never deleted, so the reference stays valid even in destructors that
// run at process exit.
const BuildIdentity& build_identity() {
  // Computed once: the identity does not change while the process runs.
  static const auto& id = *new BuildIdentity(make_identity());
  return id;
}

std::string_view compiled_build_id() { return MIRVANE_BUILD_ID; }

std::optional<std::filesystem::path> test_serve_executable() {
#ifdef MIRVANE_IDENTITY_OVERRIDE
  if (auto e = platform::env("MIRVANE_TEST_SERVE_EXE")) return std::filesystem::path(*e);
#endif
  return std::nullopt;
}

}  // namespace mirvane::core
