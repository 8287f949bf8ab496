// The usage panel as a widget: the sidebar at the left, at the right the
// scrolling content (header with the period selector and "Refresh", live
// quotas, overview, breakdown) and the close button over it. It builds its
// sections from the model and builds them again when the model changes; a
// minute timer lets the model move its time-dependent figures on.
#pragma once

#include "desktop/agent_icons/agent_icons.h"
#include "desktop/kit/kit_context.h"
#include "desktop/kit/svg_image.h"
#include "desktop/theme/theme_build.h"
#include "desktop/usage/usage_panel_model.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;
class QToolButton;

namespace mirvane::desktop {

class UsagePanel : public QWidget {
 public:
  // `kit` is the application's, whose chosen agent pictures the panel
  // shows (none: the panel keeps its own).
  explicit UsagePanel(std::shared_ptr<UsagePanelModel> model, QWidget* parent = nullptr, KitContext* kit = nullptr);
  ~UsagePanel() override;

  UsagePanelModel& model() { return *model_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Builds the sections that `change` touches again.
  void rebuild(UsageChange change);
  const BuiltTheme& theme() const;

  std::shared_ptr<UsagePanelModel> model_;
  uint64_t connection_ = 0;
  BuiltTheme fallback_;
  SvgRenderCache icons_;
  std::unique_ptr<KitContext> own_kit_;
  KitContext* kit_;
  AgentIcons* agent_icons_ = nullptr;
  QHBoxLayout* row_ = nullptr;
  QWidget* sidebar_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* sections_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* live_ = nullptr;
  QWidget* overview_ = nullptr;
  QWidget* breakdown_ = nullptr;
  QToolButton* close_ = nullptr;
  QTimer minute_;
  bool building_ = false;
};

// Opens the usage dialog over `window`: refreshes the model unless a recent
// load stands, then shows the panel in a dialog that deletes itself when
// closed. Returns the dialog. `kit`: as for the panel.
QWidget* open_usage_dialog(QWidget* window, std::shared_ptr<UsagePanelModel> model, KitContext* kit = nullptr);

}  // namespace mirvane::desktop
