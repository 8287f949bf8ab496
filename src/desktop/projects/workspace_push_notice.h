// The window's line for a workspace that could not be sent to its device:
// the pusher's notice and Retry ("workspace-push-notice"); hidden while
// every push went through.
#pragma once

#include "desktop/projects/workspace_push.h"

#include <QFrame>

class QLabel;

namespace mirvane::desktop {

class WorkspacePushNotice : public QFrame {
 public:
  WorkspacePushNotice(WorkspacePusher& pusher, QWidget* parent);
  ~WorkspacePushNotice() override;

 private:
  void redraw();

  WorkspacePusher& pusher_;
  uint64_t connection_ = 0;
  QLabel* text_ = nullptr;
};

}  // namespace mirvane::desktop
