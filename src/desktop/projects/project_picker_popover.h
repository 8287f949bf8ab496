// The project picker as the composer's popover: a popup frame below its
// chip (above it when the screen has no room below) holding the picker's
// view. Each choice closes it before the owner
// acts on it (`picked`); it keeps its model, and the query, between
// openings.
#pragma once

#include "desktop/mirror/mirror_state.h"
#include "desktop/panel/agent_panel.h"
#include "desktop/projects/project_picker.h"

#include <QFrame>

#include <functional>

namespace mirvane::desktop {

class ProjectPickerView;

// The picker's items for an opening, from the panel: the workspace's
// visible projects and the selection (the panel's active folder, else
// "Chats only"). Bots are not offered.
void feed_project_picker(ProjectPicker& picker, const MirrorState& state, const AgentPanel& panel);

class ProjectPickerPopover : public QFrame {
 public:
  explicit ProjectPickerPopover(QWidget* parent);
  ~ProjectPickerPopover() override;

  ProjectPicker& model() { return picker_; }
  // Shows the popover under `anchor` (else above it), on the screen, with
  // the search focused.
  void open_below(QWidget* anchor);

  std::function<void(const ProjectPickerEvent& event)> picked;

 private:
  ProjectPicker picker_;
  ProjectPickerView* view_ = nullptr;
  uint64_t connection_ = 0;
};

}  // namespace mirvane::desktop
