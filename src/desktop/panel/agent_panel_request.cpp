/*
 * Resolves the paths that panel requests carry and decides whether two paths name one folder. The
 * functions work on their arguments alone; set_project_switches rests on the optional same_path,
 * which hands two present paths to the plain one.
 */
#include "desktop/panel/agent_panel_request.h"

namespace mirvane::desktop {

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Comparison of the normal forms: "a//b/" and "a/b" are one folder.
  return a.lexically_normal().compare(b.lexically_normal()) == 0 ||
         (a.lexically_normal() / "").compare(b.lexically_normal() / "") == 0;
}

bool same_path(const std::optional<std::filesystem::path>& a,
               const std::optional<std::filesystem::path>& b) {
  // Two absent folders are the same; one absent and one present differ.
  if (!a || !b) return !a && !b;
  return same_path(*a, *b);
}

ResolvedLocation resolve_request_location(const RequestBase& base, const AgentPanelRequest& request) {
  ResolvedLocation out;
  std::optional<std::filesystem::path> root;
  if (base.remote) {
    root = base.remote->second;
    out.device = base.remote->first;
  } else {
    root = base.work_folder ? base.work_folder : base.folder;
  }
  if (request.device) out.device = request.device;
  const std::filesystem::path path = request.path.value_or(std::filesystem::path());
  // Without a root, as for a remote selection with no folder, a relative path stays relative.
  // "src" under "/work" gives "/work/src".
  out.path = (path.is_absolute() || !root) ? path : *root / path;
  return out;
}

bool set_project_switches(const std::optional<std::filesystem::path>& current,
                          const std::optional<std::filesystem::path>& requested) {
  return !same_path(current, requested);
}

}  // namespace mirvane::desktop
