// The project filter as the sidebar's popover: a popup below the Projects
// header's filter button holding the filter's view. A project choice or a
// display mode closes it; a sort choice leaves it open. The panel takes
// each choice (`apply_project_filter_event`).
#pragma once

#include "desktop/mirror/mirror_state.h"
#include "desktop/panel/agent_panel.h"
#include "desktop/projects/project_filter.h"

#include <QFrame>

#include <functional>

namespace mirvane::desktop {

class ProjectFilterView;

// The filter's data for an opening: the shown workspace's visible projects
// and their icons, the pick, the order and the display mode.
void feed_project_filter(ProjectFilter& filter, const MirrorState& state, const AgentPanel& panel);
void apply_project_filter_event(AgentPanel& panel, const ProjectFilterEvent& event);

class ProjectFilterPopover : public QFrame {
 public:
  explicit ProjectFilterPopover(QWidget* parent);
  ~ProjectFilterPopover() override;

  ProjectFilter& model() { return filter_; }
  void open_below(QWidget* anchor);

  std::function<void(const ProjectFilterEvent& event)> chosen;

 private:
  ProjectFilter filter_;
  ProjectFilterView* view_ = nullptr;
  uint64_t connection_ = 0;
};

}  // namespace mirvane::desktop
