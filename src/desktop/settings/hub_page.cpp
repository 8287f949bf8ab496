/*
 * Ties a page to the hub's change signal while holding the hub only weakly, so that an open page
 * does not keep it alive.
 */
#include "desktop/settings/hub_page.h"

#include <QVBoxLayout>

namespace mirvane::desktop {

HubPage::HubPage(Settings& settings, std::weak_ptr<Hub> hub, QWidget* parent)
    : SettingsPageWidget(settings, parent), hub_(std::move(hub)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  body_ = new QWidget(this);
  new QVBoxLayout(body_);
  body_->layout()->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(body_);
  layout->addStretch(1);
  if (auto h = hub_.lock()) hub_connection_ = h->changed.connect([this] { refresh(); });
}

HubPage::~HubPage() {
  // The slot captures `this`, so it has to be disconnected before the page is gone.
  if (auto h = hub_.lock()) h->changed.disconnect(hub_connection_);
}

}  // namespace mirvane::desktop
