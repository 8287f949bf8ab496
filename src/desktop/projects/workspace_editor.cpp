/*
 * Fills an editor from the workspace list and turns it back into a save request; a set
 * workspace_id means an update, an unset one a create.
 */
#include "desktop/projects/workspace_editor.h"

#include "base/utf8.h"
#include "desktop/projects/avatars.h"

namespace mirvane::desktop {

WorkspaceEditor workspace_editor_open(const std::vector<core::Workspace>& all, const std::optional<std::string>& id) {
  WorkspaceEditor e;
  if (id)
    for (const auto& w : all)
      if (w.id == *id) {
        e.workspace_id = w.id;
        e.title_input = w.title;
        e.icon = w.icon && !w.icon->empty() ? w.icon : std::nullopt;
        return e;
      }
  // An id that is not listed is kept, so such an editor still saves as an update.
  e.workspace_id = id;
  // Wraps round the table: 30 workspaces with 24 emojis give index 6.
  e.icon = std::string(workspace_emojis()[all.size() % workspace_emojis().size()]);
  return e;
}

std::optional<WorkspaceSave> workspace_editor_save(const WorkspaceEditor& editor,
                                                   std::optional<std::pair<std::string, std::string>> device) {
  const std::string title(base::trim_unicode_space(editor.title_input));
  if (title.empty()) return std::nullopt;
  WorkspaceSave save;
  save.workspace_id = editor.workspace_id;
  save.title = title;
  save.icon = editor.icon;
  // Only a create names a device; for an update the argument is dropped.
  if (!editor.workspace_id) save.device = std::move(device);
  return save;
}

const char* workspace_editor_save_label(const WorkspaceEditor& editor) {
  return editor.workspace_id ? "Save" : "Create";
}

}  // namespace mirvane::desktop
