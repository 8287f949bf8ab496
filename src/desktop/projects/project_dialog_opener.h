// What the window does around the project dialog: the project an edit
// starts from (its folder, display name and the icon the shown workspace
// keeps for it) and the dialog's answer applied through the agent panel.
#pragma once

#include "base/result.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/panel/agent_panel.h"
#include "desktop/projects/project_dialog.h"

#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::desktop {

ExistingProject existing_project(const MirrorState* state, const std::optional<std::string>& workspace,
                                 const std::filesystem::path& folder);

// Create and Save go to the panel; Cancel changes nothing. The panel's
// refusal of a new project for another device is the error.
base::Status apply_project_dialog_event(AgentPanel& panel, const ProjectDialogEvent& event);

}  // namespace mirvane::desktop
