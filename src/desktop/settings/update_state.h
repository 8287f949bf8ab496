// The state of the desktop's own update that its views show: the newer
// release found (`AvailableUpdate`) and the updater's progress
// (`UpdateStatus`), both written by the update loop on the UI thread.
#pragma once

#include "desktop/hub/signal.h"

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

enum class UpdateStatusKind { Idle, Checking, UpToDate, Downloading, Installing, Failed };

struct UpdateStatus {
  UpdateStatusKind kind = UpdateStatusKind::Idle;
  // The failure text of `Failed`.
  std::string error;

  UpdateStatus() = default;
  explicit UpdateStatus(UpdateStatusKind k, std::string e = {}) : kind(k), error(std::move(e)) {}
  bool operator==(const UpdateStatus&) const = default;
};

// The line of a deferred switch of the background service to `version`
// (translated): switching now, or once its active tasks finish.
std::string service_switch_text(const std::string& version, bool switching);

// The About page's line for a status (translated); empty for `Idle`.
std::string update_status_line(const UpdateStatus& status);

// The updater's progress; every write is heard, a repeated one too.
class UpdateStatusValue {
 public:
  const UpdateStatus& get() const { return status_; }
  void set(UpdateStatus status);
  Signal<UpdateStatus> changed;

 private:
  UpdateStatus status_;
};

}  // namespace mirvane::desktop
