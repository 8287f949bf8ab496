// The build id every module of the program exports, for the check of
// core/links/service/program_module.h before a module is used. Compiled
// into each module with the build's MIRVANE_BUILD_ID.
#include "core/links/service/program_module.h"

#include <type_traits>

#ifndef MIRVANE_BUILD_ID
#error "the module's build sets MIRVANE_BUILD_ID"
#endif

extern "C" __attribute__((visibility("default"))) const char* mirvane_module_build() { return MIRVANE_BUILD_ID; }

static_assert(std::is_same_v<decltype(&mirvane_module_build), mirvane::core::ModuleBuildEntry>);
