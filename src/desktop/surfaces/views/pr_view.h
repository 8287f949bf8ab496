// The "pull-request" surface's Qt view: the current branch's pull request
// (loading, none with "Create pull request", an error, or the detail card
// with its checks and comments) and below it the other open pull requests.
// Rebuilt from the surface on every change; it keeps no state of its own.
//
// UI thread only.
#pragma once

#include "desktop/kit/kit_context.h"
#include "desktop/surfaces/pr_surface.h"
#include "desktop/surfaces/views/surface_widget.h"
#include "desktop/theme/theme_build.h"

#include <QScrollArea>

#include <memory>

class QVBoxLayout;

namespace mirvane::desktop {

class PrView : public QScrollArea {
  Q_OBJECT

 public:
  PrView(PrSurface& surface, KitContext& kit, const BuiltTheme& theme, QWidget* parent = nullptr);
  ~PrView() override;

 private:
  void rebuild();
  QWidget* state_element(QWidget* parent);
  QWidget* detail_card(const base::codec::Value& pr, QWidget* parent);
  QWidget* others_list(QWidget* parent);

  PrSurface& surface_;
  KitContext& kit_;
  BuiltTheme theme_;
  std::uint64_t changed_ = 0;
};

class QtPrSurface : public PrSurface, public SurfaceWidget {
 public:
  QtPrSurface(const SurfaceContext& context, HostEvents events, PrSurfaceDeps deps, KitContext& kit,
              const BuiltTheme& theme);
  QWidget* widget() override { return view_.get(); }
  PrView* view() { return view_.get(); }

 private:
  std::unique_ptr<PrView> view_;
};

}  // namespace mirvane::desktop
