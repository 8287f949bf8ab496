// The "diff" surface: one git panel for the context's device and folder.
// A change of either resets the panel; other context fields leave it and
// its scroll position alone.
#pragma once

#include "desktop/surfaces/git_panel.h"
#include "desktop/surfaces/surface_context.h"

namespace mirvane::desktop {

class DiffSurface : public SurfaceView {
 public:
  DiffSurface(const SurfaceContext& context, SurfaceBackground background, WorkingDiff diff);

  void set_context(const SurfaceContext& context) override;
  void refresh() override { panel_.refresh(); }

  GitPanel& panel() { return panel_; }

 private:
  std::optional<std::string> device_;
  std::optional<std::filesystem::path> folder_;
  GitPanel panel_;
};

}  // namespace mirvane::desktop
