// A Settings page drawn from the hub's state into one body: the page's
// layout holds the body (drawn again by the page) above the room left, and
// the page refreshes on every change of the hub while both live.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "desktop/hub/hub.h"
#include "desktop/settings/settings_page_widget.h"

#include <functional>
#include <memory>

namespace mirvane::desktop {

class HubPage : public SettingsPageWidget {
 protected:
  HubPage(Settings& settings, std::weak_ptr<Hub> hub, QWidget* parent);
  ~HubPage() override;

  std::weak_ptr<Hub> hub_;
  QWidget* body_ = nullptr;

 private:
  uint64_t hub_connection_ = 0;
};

// An action sent through `hub` for a page's model; once the hub is gone,
// `done` gets an error at once.
inline auto hub_act(std::weak_ptr<Hub> hub) {
  return [hub = std::move(hub)](base::codec::Value action,
                                std::function<void(base::Result<base::codec::Value>)> done) {
    if (auto h = hub.lock())
      h->act(std::move(action), std::move(done));
    else
      done(base::Error("the desktop's service link is closed"));
  };
}

}  // namespace mirvane::desktop
