#include "core/browser_bridge/native_host.h"

#include "base/diag.h"

namespace mirvane::core {

int browser_native_host_main() { return base::role_not_available("__browser-host"); }

}  // namespace mirvane::core
