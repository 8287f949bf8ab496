// Test support: what a test against a real sshd starts from: a throwaway
// home, the server, and MIRVANE_SSH naming the server's client wrapper.
// A test skips when the server cannot run (SKIP_WITHOUT_SSHD).
#pragma once

#include "scoped_env.h"
#include "sshd.h"
#include "temp_home.h"

#include <string>
#include <vector>

namespace mirvane::testing {

struct SshdSetup {
  // `extra` lines go to sshd_config (e.g. "AllowTcpForwarding no").
  explicit SshdSetup(std::vector<std::string> extra = {}) : sshd(std::move(extra)) {
    if (!sshd.skip_reason()) env.set("MIRVANE_SSH", sshd.client().string());
  }

  TempHome home;
  Sshd sshd;
  ScopedEnv env;
};

}  // namespace mirvane::testing

// Ends the test as skipped when the server of `setup` (an SshdSetup)
// cannot run here.
#define SKIP_WITHOUT_SSHD(setup) \
  if ((setup).sshd.skip_reason()) GTEST_SKIP() << *(setup).sshd.skip_reason()
