// Test support: a home signed in to the account site stand-in as a person
// does it: `mirvane login` with a stand-in `xdg-open` first on PATH that
// follows the sign-in address with curl, as a browser would.
#pragma once

#include "base/files.h"
#include "relay_standin.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace mirvane::testing {

// `env` with the stand-in browser and the site; the login has run (a
// failure is the test's).
inline ChildEnv signed_in_env(const TempHome& home, const AccountSiteStandIn& site, ChildEnv env) {
  const std::filesystem::path bin = home.root() / "bin";
  std::filesystem::create_directories(bin);
  EXPECT_TRUE(base::write_file_atomic(bin / "xdg-open", "#!/bin/sh\nexec curl -sL \"$1\" >/dev/null\n").ok());
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  env["PATH"] = bin.string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  env["SSH_CONNECTION"] = std::nullopt;
  env["SSH_TTY"] = std::nullopt;
  env["MIRVANE_SITE_URL"] = site.base() + "/";
  ChildRun login = run_mirvane({"login"}, env);
  EXPECT_EQ(login.code, 0) << login.out << login.err;
  return env;
}

}  // namespace mirvane::testing
