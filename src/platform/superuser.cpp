/*
 * Compares the effective user id, not the real one, with 0.
 */
#include "platform/superuser.h"

#include <unistd.h>

namespace mirvane::platform {

bool running_as_superuser() { return ::geteuid() == 0; }

}  // namespace mirvane::platform
