#pragma once

namespace mirvane::desktop {

// Runs the desktop window on the main thread until the application ends.
// Returns the process exit code.
int desktop_main();

}  // namespace mirvane::desktop
