// The "Workspaces" page of the Settings window: the device picker, the
// description and count, "New workspace", the error badge, the editor (in a
// card above the list for a new workspace, inside its row otherwise) and
// one row per workspace with its avatar, title, "This window" badge,
// counts, menu and delete confirmation.
#pragma once

#include "desktop/hub/hub.h"
#include "desktop/panel/agent_panel.h"
#include "desktop/projects/workspaces_page_model.h"
#include "desktop/kit/svg_image.h"
#include "desktop/settings/hub_page.h"

#include <memory>

namespace mirvane::desktop {

class WorkspacesPage : public HubPage {
 public:
  WorkspacesPage(Settings& settings, WorkspacesPageSources sources, std::weak_ptr<Hub> hub, QWidget* parent);
  ~WorkspacesPage() override;
  // A snapshot redraws the page unless the editor is open (the title being
  // typed stays as it is).
  void refresh() override;
  // Takes the entity's `workspaces_device` unless the editor is open.
  void follow_device() override;
  WorkspacesPageModel& model() { return *model_; }

 private:
  void redraw();
  QWidget* editor_view(QWidget* parent);

  std::unique_ptr<WorkspacesPageModel> model_;
  SvgRenderCache renders_;
  void changeEvent(QEvent* event) override;
  // The icon `name` in the page's text colour.
  QIcon icon(const char* name);
  uint64_t model_connection_ = 0;
};

// The page's sources over the hub, its mirror and the agent panel that
// `panel` finds (none once its window is gone).
WorkspacesPageSources hub_workspaces_sources(std::weak_ptr<Hub> hub, std::function<const MirrorState*()> state,
                                             std::function<AgentPanel*()> panel);

}  // namespace mirvane::desktop
