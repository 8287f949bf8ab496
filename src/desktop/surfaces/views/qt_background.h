// The side area's background work in the desktop: jobs on the core
// runtime's blocking pool, their UI steps on the application's thread.
#pragma once

#include "desktop/surfaces/background.h"

namespace mirvane::desktop {

// Needs the QApplication; a step due after it is gone is dropped.
SurfaceBackground qt_surface_background();

}  // namespace mirvane::desktop
