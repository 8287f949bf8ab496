// The Hub's link to its service, on the UI thread: snapshots pulled one
// after the other on a long poll, a lost link re-attached, and a deferred
// service upgrade handed over once this device has been idle long enough.
// Every service call runs on the blocking pool; the Hub is only touched
// between awaits.
#pragma once

#include "base/error.h"
#include "desktop/hub/hub.h"
#include "desktop/service/service_link.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mirvane::desktop {

// Tells the person about an error (the shell's modal message).
using ReportFailure = std::function<void(const base::Error&)>;

// Carries the deferred-upgrade record to the views; observers hear of it
// only when it changed.
class UpgradeNotice {
 public:
  const std::optional<DeferredUpgrade>& value() const { return value_; }
  // Refreshes from the service link's record.
  void sync();
  // Takes `record` as the current one.
  void set(std::optional<DeferredUpgrade> record);
  Signal<std::optional<DeferredUpgrade>> changed;

 private:
  std::optional<DeferredUpgrade> value_;
};

// The "Restart Now" of a deferred upgrade: unless none is deferred or a
// switch is under way, marks the switch, tells the views, and replaces the
// older service at once on the blocking pool, busy or not. A failure clears
// the mark again (the views hear of it) and goes to `report`.
QCoro::Task<> switch_to_new_service(std::shared_ptr<UpgradeNotice> notice, ReportFailure report);

// Loops until `hub` is gone.
QCoro::Task<> hub_connection_task(std::weak_ptr<Hub> hub, std::shared_ptr<UpgradeNotice> notice,
                                  ReportFailure report);

}  // namespace mirvane::desktop
