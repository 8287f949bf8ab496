// The desktop application once the first snapshot is in: the Hub and its
// link task, the window listener's requests, and the main window. Runs the
// Qt application on this (the main) thread until it quits.
#pragma once

#include "core/control/window_listener.h"
#include "desktop/hub/hub.h"

#include <memory>
#include <string>

namespace mirvane::desktop {

// `first` is the text of the first snapshot reply, `apply` what applies
// snapshots to the mirror, `requests` the window listener's queue (none
// when it did not start). Returns the application's exit code.
int desktop_app_run(int argc, char** argv, ApplySnapshot apply, const std::string& first,
                    std::shared_ptr<core::WindowRequests> requests);

}  // namespace mirvane::desktop
