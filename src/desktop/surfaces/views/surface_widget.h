// A surface view that shows as a Qt widget: the host view puts widget()
// into its content area while the tab's content is on screen.
#pragma once

class QWidget;

namespace mirvane::desktop {

class SurfaceWidget {
 public:
  virtual ~SurfaceWidget() = default;
  // Owned by the surface; the host view reparents it into its content.
  virtual QWidget* widget() = 0;
};

}  // namespace mirvane::desktop
