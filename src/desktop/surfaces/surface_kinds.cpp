/*
 * Holds the table of surface kinds and the two tests on it: whether a context lacks what a kind
 * needs, and whether restricted mode permits it. The tests are independent, so callers combine
 * them.
 */
#include "desktop/surfaces/surface_kinds.h"

namespace mirvane::desktop {

std::optional<std::string_view> SurfaceKind::unavailable_reason(
    const SurfaceContext& context) const {
  // A bot is enough for files even when no folder is set.
  if (info.id == "files" && !context.folder && !context.bot) return "Open a project first";
  if ((info.id == "diff" || info.id == "pull-request") && !context.repo_root)
    return "Not a git repository";
  return std::nullopt;
}

const std::vector<SurfaceKind>& make_surface_kinds() {
  // Built on the first call and never destroyed, so pointers to its entries stay valid through
  // program exit.
  static const auto& kinds = *new std::vector<SurfaceKind>{
      {{"browser", "Browser", 'B', "icons/globe.svg"}, false, true},
      {{"terminal", "Terminal", 'T', "icons/square-terminal.svg"}, true, true},
      {{"files", "Files", 'F', "icons/folder-tree.svg"}, false, true},
      {{"preview", "Preview", 'V', "icons/file-text.svg"}, true, false},
      {{"generative_ui", "Interactive GUI", 'G', "icons/layout-grid.svg"}, true, false},
      {{"diff", "Diff", 'D', "icons/file-diff.svg"}, false, true},
      {{"pull-request", "Pull request", 'P', "icons/git-pull-request.svg"}, false, true},
  };
  return kinds;
}

bool kind_allowed(bool restricted, std::string_view id) {
  if (!restricted) return true;
  // Of the table's kinds, this leaves out diff and pull-request.
  return id == "files" || id == "preview" || id == "browser" || id == "terminal" ||
         id == "generative_ui";
}

}  // namespace mirvane::desktop
