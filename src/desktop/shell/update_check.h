// The desktop's update check. This build has no checker yet: each request
// to check is answered by one line on standard error.
#pragma once

#include "desktop/hub/signal.h"

#include <memory>
#include <optional>
#include <string>

namespace mirvane::desktop {

// The newer release the update check found: its version, or none. The
// views that offer it hear of it only when it changed.
class AvailableUpdate {
 public:
  const std::optional<std::string>& version() const { return version_; }
  void set(std::optional<std::string> version);
  Signal<std::optional<std::string>> changed;

 private:
  std::optional<std::string> version_;
};

class UpdateCheck {
 public:
  // Starts the checker unless MIRVANE_NO_UPDATES is set (to any value);
  // false when it did not start.
  bool start();
  bool started() const { return started_; }
  // A check now, or the install of the release found (the sidebar's
  // button); ignored when the checker did not start.
  void request_check();
  const std::shared_ptr<AvailableUpdate>& available() const { return available_; }

 private:
  bool started_ = false;
  std::shared_ptr<AvailableUpdate> available_ = std::make_shared<AvailableUpdate>();
};

}  // namespace mirvane::desktop
