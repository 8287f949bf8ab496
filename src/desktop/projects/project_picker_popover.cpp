/*
 * Feeds a picker model from the agent panel and shows it in a popup frame placed against an anchor
 * widget. A choice runs from the view through the model's events, which hide the frame before
 * picked is called. Opening does not load items, so the model is fed beforehand.
 */
#include "desktop/projects/project_picker_popover.h"

#include "desktop/panel/sidebar_rows.h"
#include "desktop/projects/project_picker_view.h"

#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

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
  // The position is worked out from width() and height(), so the size is settled first.
  adjustSize();
  QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
  if (const QScreen* screen = anchor->screen()) {
    // Without room below the chip, above it; the screen shows it whole.
    const QRect area = screen->availableGeometry();
    if (at.y() + height() > area.bottom() + 1) {
      // With a screen 1080 high, a popup of 400 and an anchor from 900 to 930, below would end at
      // 1330, so the top goes to 500.
      const int above = anchor->mapToGlobal(QPoint(0, 0)).y() - height();
      at.setY(std::max(area.top(), above >= area.top() ? above : area.bottom() + 1 - height()));
    }
    // The inner max keeps the upper bound from falling under the lower one, which std::clamp
    // requires, when the popup is wider than the screen.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - width())));
  }
  move(at);
  show();
  if (auto* query = view_->findChild<QLineEdit*>("project-picker-query")) query->setFocus();
}

}  // namespace mirvane::desktop
