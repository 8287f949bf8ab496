// The git pollers' scheduler in the desktop: passes on the core runtime's
// blocking pool, results and waits on the UI thread's event loop.
#pragma once

#include "desktop/panel/git_poller.h"

namespace mirvane::desktop {

// Needs the QApplication; what is due after it is gone is dropped.
GitScheduler qt_git_scheduler();

}  // namespace mirvane::desktop
