#include "desktop/projects/project_picker_popover.h"

#include "desktop/panel/sidebar_rows.h"
#include "desktop/projects/project_picker_view.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace mirvane::desktop {

void feed_project_picker(ProjectPicker& picker, const MirrorState& state, const AgentPanel& panel) {
  PickerSelection selection = NoSelection{};
  if (auto folder = panel.active_folder(nullptr)) selection = *folder;
  picker.set_items(visible_projects(state, panel.active_workspace()), {}, false, std::move(selection));
}

ProjectPickerPopover::ProjectPickerPopover(QWidget* parent) : QFrame(parent, Qt::Popup) {
  setObjectName("project-picker-popover");
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new ProjectPickerView(picker_, this);
  layout->addWidget(view_);
  connection_ = picker_.events.connect([this](const ProjectPickerEvent& e) {
    hide();
    if (picked) picked(e);
  });
}

ProjectPickerPopover::~ProjectPickerPopover() {
  picker_.events.disconnect(connection_);
  // The view watches the model, which goes before the child widgets do.
  delete view_;
}

void ProjectPickerPopover::open_below(QWidget* anchor) {
  adjustSize();
  move(anchor->mapToGlobal(QPoint(0, anchor->height())));
  show();
  if (auto* query = view_->findChild<QLineEdit*>("project-picker-query")) query->setFocus();
}

}  // namespace mirvane::desktop
