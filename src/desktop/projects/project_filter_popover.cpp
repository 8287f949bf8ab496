/*
 * Puts the filter's view into a popup and links it with the panel. Before an opening,
 * feed_project_filter() copies the mirrored state into the model. A choice then travels from the
 * view through the model's event to `chosen`, and apply_project_filter_event() turns such an event
 * into the matching call on the panel.
 */
#include "desktop/projects/project_filter_popover.h"

#include "core/model/lookup/workspace_lookup.h"
#include "desktop/panel/sidebar_rows.h"
#include "desktop/projects/project_filter_view.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace mirvane::desktop {

void feed_project_filter(ProjectFilter& filter, const MirrorState& state, const AgentPanel& panel) {
  const std::optional<std::string>& id = panel.active_workspace();
  // Null when no workspace is active or its id is not in the snapshot; the filter then gets no
  // icons.
  const core::Workspace* ws = id ? core::snapshot_find_by_id(state.store.workspaces, *id) : nullptr;
  filter.set_state(visible_projects(state, id), ws ? ws->project_icons : std::map<std::string, core::ProjectIcon>{},
                   panel.sidebar_list().picked_project, state.store.prefs.project_sort,
                   state.store.prefs.flat_project_threads);
}

void apply_project_filter_event(AgentPanel& panel, const ProjectFilterEvent& event) {
  switch (event.kind) {
    case ProjectFilterEvent::Kind::Select:
      panel.pick_project(event.folder);
      return;
    case ProjectFilterEvent::Kind::Sort:
      panel.set_project_sort(event.sort);
      return;
    case ProjectFilterEvent::Kind::Layout:
      panel.set_flat_project_threads(event.flat);
      return;
  }
}

// Being a Qt::Popup, it is a window of its own and closes on a click outside it.
ProjectFilterPopover::ProjectFilterPopover(QWidget* parent) : QFrame(parent, Qt::Popup) {
  setObjectName("project-filter-popover");
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new ProjectFilterView(filter_, this);
  layout->addWidget(view_);
  // Hiding comes before `chosen`, so the callback runs with the popover already closed.
  connection_ = filter_.events.connect([this](const ProjectFilterEvent& e) {
    // A new order is seen in place; the other choices close the popover.
    if (e.kind != ProjectFilterEvent::Kind::Sort) hide();
    if (chosen) chosen(e);
  });
}

ProjectFilterPopover::~ProjectFilterPopover() {
  filter_.events.disconnect(connection_);
  // The view watches the model, which goes before the child widgets do.
  delete view_;
}

void ProjectFilterPopover::open_below(QWidget* anchor) {
  // The size is fitted first, as the rows may have changed since the last opening. The anchor's
  // point (0, height) is its lower left corner, mapped to the screen because a popup is placed in
  // global coordinates.
  adjustSize();
  move(anchor->mapToGlobal(QPoint(0, anchor->height())));
  show();
  if (auto* query = view_->findChild<QLineEdit*>("project-filter-query")) query->setFocus();
}

}  // namespace mirvane::desktop
