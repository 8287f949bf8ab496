/*
 * Gathers what an edit dialog starts with from the mirrored state, and turns the dialog's closing
 * event into a call on the agent panel.
 */
#include "desktop/projects/project_dialog_opener.h"

#include "core/model/threads/labels.h"
#include "core/model/lookup/workspace_lookup.h"

namespace mirvane::desktop {

namespace fs = std::filesystem;

ExistingProject existing_project(const MirrorState* state, const std::optional<std::string>& workspace,
                                 const fs::path& folder) {
  std::optional<core::ProjectIcon> icon;
  // Without a state, a workspace id or a matching workspace there is no icon, but the folder and
  // its display name are still returned.
  const core::Workspace* ws =
      state && workspace ? core::snapshot_find_by_id(state->store.workspaces, *workspace) : nullptr;
  if (ws)
    for (const auto& [key, value] : ws->project_icons)
      if (same_path(fs::path(key), folder)) icon = value;
  return ExistingProject(folder, core::project_display_name(folder), std::move(icon));
}

base::Status apply_project_dialog_event(AgentPanel& panel, const ProjectDialogEvent& event) {
  switch (event.kind) {
    case ProjectDialogEvent::Kind::Create:
      return panel.create_project(event.name, event.folder, event.device);
    case ProjectDialogEvent::Kind::Save:
      panel.save_project(event.folder, event.name, event.icon);
      return base::ok_status();
    case ProjectDialogEvent::Kind::Cancel:
      return base::ok_status();
  }
  return base::ok_status();
}

}  // namespace mirvane::desktop
