// The "Interactive GUI" surface on screen: a header with the layout-grid
// icon, the title, the confirmation chip and the "Copy HTML" and "Reload"
// buttons, above the card's page in the embedded web view (or the error).
#pragma once

#include "desktop/kit/kit_context.h"
#include "desktop/surfaces/generative_ui_surface.h"
#include "desktop/surfaces/views/surface_widget.h"
#include "desktop/theme/theme_build.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace mirvane::desktop {

class GenerativeUiWidget;

// The platform parts of the surface: the web view, clipboard, browser
// and timers of this desktop. `theme` must outlive the surface.
GenerativeUiDeps qt_generative_ui_deps(const BuiltTheme& theme, std::function<void(const std::string&)> open_external);

class QtGenerativeUiSurface : public GenerativeUiSurface, public SurfaceWidget {
 public:
  QtGenerativeUiSurface(std::uint64_t reply_target, std::string title, core::UiCard card, HostEvents host_events,
                        GenerativeUiDeps deps, KitContext& kit, const BuiltTheme& theme);
  ~QtGenerativeUiSurface() override;
  QWidget* widget() override;

 private:
  std::unique_ptr<GenerativeUiWidget> view_;
};

class GenerativeUiWidget : public QWidget {
  Q_OBJECT
 public:
  GenerativeUiWidget(GenerativeUiSurface& surface, KitContext& kit, const BuiltTheme& theme);
  ~GenerativeUiWidget() override;

  // Shows the surface's state: chip, button label, page or error.
  void sync();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  GenerativeUiSurface& surface_;
  KitContext& kit_;
  const BuiltTheme& theme_;
  QLabel* status_ = nullptr;
  QPushButton* copy_ = nullptr;
  QLabel* error_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  QWidget* empty_ = nullptr;
  std::uint64_t changed_ = 0;
  bool copied_shown_ = false;
  bool built_ = false;
};

}  // namespace mirvane::desktop
