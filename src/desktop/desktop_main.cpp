#include "desktop/desktop_main.h"

#include "base/diag.h"

namespace mirvane::desktop {

int desktop_main() { return base::role_not_available("desktop"); }

}  // namespace mirvane::desktop
