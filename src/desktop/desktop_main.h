#pragma once

namespace mirvane::desktop {

// Runs the desktop window on the main thread until the application ends.
// Returns the process exit code.
int desktop_main(int argc, char** argv);

}  // namespace mirvane::desktop
