// The desktop module beside the executable (mirvane-desktop.so): its file
// name, its entry point and the entry's type.
#pragma once

#include "core/links/service/program_module.h"

namespace mirvane::app {

inline constexpr const char* kDesktopModuleFile = core::kDesktopModuleName;
inline constexpr const char* kDesktopEntry = "mirvane_desktop_main";

// Runs the desktop window until the application ends; the exit code.
using DesktopEntry = int (*)(int argc, char** argv);

}  // namespace mirvane::app
