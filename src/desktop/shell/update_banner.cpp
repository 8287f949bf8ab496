/*
 * Shows a text and a restart button in one row while a deferred upgrade exists, and takes no room
 * otherwise. The owner passes each new state to show_upgrade, and a press only comes back as
 * restart_now, so the restart itself is the receiver's job.
 */
#include "desktop/shell/update_banner.h"

#include "core/model/i18n/i18n.h"
#include "desktop/settings/update_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace mirvane::desktop {

UpdateBanner::UpdateBanner(QWidget* parent) : QWidget(parent) {
  setObjectName("update-banner");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 7, 16, 7);
  row->setSpacing(12);
  text_ = new QLabel(this);
  text_->setObjectName("update-banner-text");
  text_->setMinimumWidth(0);
  // Ignoring the text's width hint keeps a long sentence from widening the window; what gets cut
  // off stays readable in the tooltip.
  text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(text_, 1);
  restart_ = new QPushButton(QString::fromStdString(core::i18n_translate_owned("Restart Now")), this);
  restart_->setObjectName("restart-service-now");
  row->addWidget(restart_);
  connect(restart_, &QPushButton::clicked, this, [this] {
    Q_EMIT restart_now();
  });
  hide();
}

void UpdateBanner::show_upgrade(const std::optional<DeferredUpgrade>& upgrade) {
  setVisible(upgrade.has_value());
  if (!upgrade) return;
  const QString text = QString::fromStdString(service_switch_text(upgrade->target_version, upgrade->switching));
  text_->setText(text);
  text_->setToolTip(text);
  // Once switching has begun there is nothing left to hurry, so only the text remains.
  restart_->setVisible(!upgrade->switching);
}

}  // namespace mirvane::desktop
