// The workspace editor's model: a title and an icon for a new workspace or
// an existing one, opened from the hub's workspace list and saved as a
// create or an update of the agent panel.
#pragma once

#include "core/model/workspaces/workspace.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::desktop {

struct WorkspaceEditor {
  // None: a new workspace.
  std::optional<std::string> workspace_id;
  std::optional<std::string> icon;
  std::string title_input;
};

// An existing workspace starts with its title and icon; a new one (or an
// id no longer listed) empty, with the icon at (workspace count) mod 24.
WorkspaceEditor workspace_editor_open(const std::vector<core::Workspace>& all, const std::optional<std::string>& id);

// What a save asks the agent panel for.
struct WorkspaceSave {
  std::optional<std::string> workspace_id;  // none: create
  std::string title;
  std::optional<std::string> icon;
  // A new workspace of another device: its id and display name.
  std::optional<std::pair<std::string, std::string>> device;
};
// None for a title that is empty once trimmed.
std::optional<WorkspaceSave> workspace_editor_save(const WorkspaceEditor& editor,
                                                   std::optional<std::pair<std::string, std::string>> device);

// "Create" for a new workspace, else "Save"; untranslated.
const char* workspace_editor_save_label(const WorkspaceEditor& editor);

}  // namespace mirvane::desktop
