// The built-in skill as the service keeps it up to date by itself.
#pragma once

namespace mirvane::core {

// Refreshes the skill's files in the app home (only those whose content
// differs). Never fails: a failure prints one line and the caller goes on.
void sync_builtin_skill();

// Unless `skills-link-disabled` exists, MIRVANE_HOME is set, the executable
// cannot be located or no user home is known, copies the skill into the
// present agents' skill folders (never over a folder of somebody else's).
// Never fails: a failure prints one line.
void link_builtin_skills();

}  // namespace mirvane::core
