#include "desktop/shell/update_check.h"

#include "base/diag.h"
#include "platform/process.h"

namespace mirvane::desktop {

void AvailableUpdate::set(std::optional<std::string> version) {
  if (version == version_) return;
  version_ = std::move(version);
  changed.notify(version_);
}

bool UpdateCheck::start() {
  started_ = !platform::get_env("MIRVANE_NO_UPDATES").has_value();
  return started_;
}

void UpdateCheck::request_check() {
  if (!started_) return;
  base::diag("the update check is not available in this build yet");
}

}  // namespace mirvane::desktop
