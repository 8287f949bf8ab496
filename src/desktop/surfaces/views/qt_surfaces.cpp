/*
 * Pairs the diff and files surfaces with the widgets that show them, and wraps a factory so that
 * these two kinds are made here. Each view is built on the model its surface's base class already
 * holds and is destroyed before it.
 */
#include "desktop/surfaces/views/qt_surfaces.h"

#include "core/links/exec/device_git.h"
#include "core/links/exec/git_working_diff.h"

namespace mirvane::desktop {

QtDiffSurface::QtDiffSurface(const SurfaceContext& context, SurfaceBackground background, WorkingDiff diff,
                             KitContext& kit, const BuiltTheme& theme)
    : DiffSurface(context, std::move(background), std::move(diff)),
      view_(std::make_unique<GitPanelView>(panel(), kit, theme)) {}

QtFilesSurface::QtFilesSurface(const SurfaceContext& context, HostEvents events, FilesSurfaceDeps deps,
                               KitContext& kit, const BuiltTheme& theme)
    : FilesSurface(context, std::move(events), std::move(deps)),
      view_(std::make_unique<FileTreeView>(tree(), kit, theme)) {}

SurfaceFactory qt_surface_factory(KitContext& kit, const BuiltTheme& theme, SurfaceFactory others,
                                  SurfaceBackground background) {
  SurfaceFactory f = others;
  auto fallback = others.create;
  // The kit and the theme are captured by reference, the background and the fallback by value, so
  // the returned factory does not depend on `others`.
  f.create = [&kit, &theme, background, fallback](std::string_view kind, const SurfaceContext& context,
                                                  HostEvents events) -> SurfaceFactory::ViewPtr {
    if (kind == "diff")
      return std::make_unique<QtDiffSurface>(context, background, core::git_working_diff, kit, theme);
    if (kind == "files") {
      FilesSurfaceDeps deps;
      deps.background = background;
      return std::make_unique<QtFilesSurface>(context, std::move(events), std::move(deps), kit, theme);
    }
    // A kind nobody makes gives null, which callers must expect.
    return fallback ? fallback(kind, context, std::move(events)) : nullptr;
  };
  if (!f.lookup_repo_root) {
    f.lookup_repo_root = [background](const std::optional<std::string>& device, const std::filesystem::path& folder,
                                      std::function<void(std::optional<std::filesystem::path>)> done) {
      // git runs inside the job; `done` is called only in the returned step, which carries the
      // result along.
      background([device, folder, done = std::move(done)]() mutable -> UiStep {
        auto root = core::git_toplevel(device, folder);
        return [done = std::move(done), root = std::move(root)] { done(root); };
      });
    };
  }
  return f;
}

}  // namespace mirvane::desktop
