// The preferences as one JSON object: the form the snapshot carries and the
// desktop compares its edits against.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/desktop_core/prefs.h"

namespace mirvane::core {

// The 25 keys, always all, in this order: agent, access, model, effort,
// favorites, projects, last_project, tab, sidebar_tabs, sidebar_layout,
// sidebar_usage, theme, typography, machine, enabled_agents,
// remote_enabled_agents, agent_args, language, flat_project_threads,
// project_sort, tabs, remote_dirs, active_workspace, windows,
// workspace_themes. Unset values are null. Fails only for a folder path
// that is not valid UTF-8.
base::Result<base::codec::Value> prefs_to_json(const Prefs& prefs);

}  // namespace mirvane::core
