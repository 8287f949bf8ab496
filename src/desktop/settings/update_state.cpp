/*
 * Holds the available version and the update status as values that notify listeners, and words
 * both for display. The setters store first and notify after, so a listener that reads the object
 * back sees the new value.
 */
#include "desktop/settings/update_state.h"

#include "core/model/i18n/i18n.h"

namespace mirvane::desktop {

void AvailableUpdate::set(std::optional<std::string> version) {
  // Setting the same version again notifies nobody; going from a version to none is a change and
  // does notify.
  if (version == version_) return;
  version_ = std::move(version);
  changed.notify(version_);
}

std::string service_switch_text(const std::string& version, bool switching) {
  if (switching) return core::i18n_translate_fmt("Switching background service to v{version}\u2026", {{"version", version}});
  return core::i18n_translate_fmt(
      "Updated to v{version}. The background service will switch automatically after active tasks finish.",
      {{"version", version}});
}

std::string update_status_line(const UpdateStatus& status) {
  switch (status.kind) {
    case UpdateStatusKind::Idle:
      return {};
    case UpdateStatusKind::Checking:
      return core::i18n_translate_owned("Checking for updates…");
    case UpdateStatusKind::UpToDate:
      return core::i18n_translate_owned("Mirvane is up to date.");
    case UpdateStatusKind::Downloading:
      return core::i18n_translate_owned("Downloading the update…");
    case UpdateStatusKind::Installing:
      return core::i18n_translate_owned("Installing the update…");
    case UpdateStatusKind::Failed:
      return core::i18n_translate_fmt("The update failed: {error}", {{"error", status.error}});
  }
  // Reached only for a value outside the enumerators; like Idle, it gives an empty line.
  return {};
}

// Unlike AvailableUpdate::set, this notifies even when the status is the same as before.
void UpdateStatusValue::set(UpdateStatus status) {
  status_ = std::move(status);
  changed.notify(status_);
}

}  // namespace mirvane::desktop
