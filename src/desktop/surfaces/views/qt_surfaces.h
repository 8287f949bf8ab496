// The side area's surfaces built here, with their Qt widgets, and the host
// factory that makes them: "diff" and "files". Kinds this module does not
// build (browser, terminal, preview, generative UI, pull request views)
// come from `others`, the window's own factory.
#pragma once

#include "desktop/kit/kit_context.h"
#include "desktop/surfaces/diff_surface.h"
#include "desktop/surfaces/files_surface.h"
#include "desktop/surfaces/surface_host.h"
#include "desktop/surfaces/views/file_tree_view.h"
#include "desktop/surfaces/views/git_panel_view.h"
#include "desktop/surfaces/views/surface_widget.h"

#include <memory>

namespace mirvane::desktop {

class QtDiffSurface : public DiffSurface, public SurfaceWidget {
 public:
  QtDiffSurface(const SurfaceContext& context, SurfaceBackground background, WorkingDiff diff,
                KitContext& kit, const BuiltTheme& theme);
  QWidget* widget() override { return view_.get(); }
  GitPanelView* view() { return view_.get(); }

 private:
  std::unique_ptr<GitPanelView> view_;
};

class QtFilesSurface : public FilesSurface, public SurfaceWidget {
 public:
  QtFilesSurface(const SurfaceContext& context, HostEvents events, FilesSurfaceDeps deps, KitContext& kit,
                 const BuiltTheme& theme);
  QWidget* widget() override { return view_.get(); }
  FileTreeView* view() { return view_.get(); }

 private:
  std::unique_ptr<FileTreeView> view_;
};

// `others` makes the kinds not built here; its lookup_repo_root is
// replaced by git_toplevel in the background when it has none. The kit and
// theme must outlive the surfaces.
SurfaceFactory qt_surface_factory(KitContext& kit, const BuiltTheme& theme, SurfaceFactory others,
                                  SurfaceBackground background);

}  // namespace mirvane::desktop
