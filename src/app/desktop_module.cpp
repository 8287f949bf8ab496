// The desktop module's entry point: the window and its Qt libraries, loaded
// by the program's desktop role (main.cpp). The program has already set up
// the process (the agent library, the server flag), whose code the module
// shares.
#include "app/desktop_module.h"

#include "desktop/desktop_main.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) int mirvane_desktop_main(int argc, char** argv) {
  return mirvane::desktop::desktop_main(argc, argv);
}

static_assert(std::is_same_v<decltype(&mirvane_desktop_main), mirvane::app::DesktopEntry>);
