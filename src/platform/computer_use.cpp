#include "platform/computer_use.h"

#include <cstdlib>
#include <cstring>

namespace mirvane::platform {

bool computer_use_supported() {
#if defined(__APPLE__)
  return true;
#elif defined(MIRVANE_COMPUTER_USE_OVERRIDE)
  const char* v = std::getenv("MIRVANE_TEST_COMPUTER_USE");
  return v != nullptr && std::strcmp(v, "1") == 0;
#else
  return false;
#endif
}

}  // namespace mirvane::platform
