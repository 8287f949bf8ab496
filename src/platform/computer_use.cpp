/*
 * Fixes the answer at compile time, except in override builds, which read it from the environment.
 */
#include "platform/computer_use.h"

#include "platform/env/env.h"

#include <cstdlib>
#include <cstring>

namespace mirvane::platform {

bool computer_use_supported() {
#if defined(__APPLE__)
  return true;
#elif defined(MIRVANE_COMPUTER_USE_OVERRIDE)
  return env("MIRVANE_TEST_COMPUTER_USE") == "1";
#else
  return false;
#endif
}

}  // namespace mirvane::platform
