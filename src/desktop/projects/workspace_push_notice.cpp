/*
 * Shows the pusher's first failure beside a Retry button and redraws on each change the pusher
 * signals. The pusher is held by reference and has to outlive the widget.
 */
#include "desktop/projects/workspace_push_notice.h"

#include "core/model/i18n/i18n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace mirvane::desktop {

WorkspacePushNotice::WorkspacePushNotice(WorkspacePusher& pusher, QWidget* parent)
    : QFrame(parent), pusher_(pusher) {
  setObjectName("workspace-push-notice");
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  text_ = new QLabel(this);
  text_->setObjectName("workspace-push-notice-text");
  text_->setWordWrap(true);
  layout->addWidget(text_, 1);
  auto* retry = new QPushButton(QString::fromStdString(core::i18n_translate_owned("Retry")), this);
  retry->setObjectName("workspace-push-retry");
  QObject::connect(retry, &QPushButton::clicked, this, [this] {
    // Looked up at the click, so Retry goes to the failure listed first at that moment.
    if (auto id = pusher_.notice_workspace()) pusher_.retry(*id);
  });
  layout->addWidget(retry);
  // The callback holds this, which is why the destructor disconnects it.
  connection_ = pusher_.changed.connect([this] { redraw(); });
  // A failure may predate the widget, and changed reports only later ones; with none, this hides
  // the line.
  redraw();
}

WorkspacePushNotice::~WorkspacePushNotice() { pusher_.changed.disconnect(connection_); }

void WorkspacePushNotice::redraw() {
  const std::optional<std::string> notice = pusher_.notice();
  setVisible(notice.has_value());
  if (notice) text_->setText(QString::fromStdString(*notice));
}

}  // namespace mirvane::desktop
