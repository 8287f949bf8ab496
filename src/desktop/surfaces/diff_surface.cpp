/*
 * Keeps one git panel on the context's device and folder, handing both over at construction and
 * again when either changes.
 */
#include "desktop/surfaces/diff_surface.h"

#include "desktop/panel/agent_panel_request.h"

namespace mirvane::desktop {

DiffSurface::DiffSurface(const SurfaceContext& context, SurfaceBackground background,
                         WorkingDiff diff)
    : device_(context.device), folder_(context.folder), panel_(std::move(background), std::move(diff)) {
  // set_context returns early for an unchanged context, so the first project must be set here.
  panel_.set_project(device_, folder_);
}

void DiffSurface::set_context(const SurfaceContext& context) {
  if (same_device(context.device, device_) && same_path(context.folder, folder_)) return;
  device_ = context.device;
  folder_ = context.folder;
  panel_.set_project(device_, folder_);
}

}  // namespace mirvane::desktop
