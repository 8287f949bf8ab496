// The built-in skill as the service keeps it up to date by itself.
#pragma once

namespace mirvane::core {

// Refreshes the skill in the app home; then, unless `skills-link-disabled`
// exists, MIRVANE_HOME is set, the executable cannot be located or no user
// home is known, copies it into the present agents' skill folders (never
// over a folder of somebody else's). Never fails: a failure prints one line.
void ensure_builtin_skill();

}  // namespace mirvane::core
