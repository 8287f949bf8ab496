// How a desktop process gets to a background service it may use: it greets
// the service of its app home, judges it, and otherwise stops it and starts
// one (the login service first, else `serve` directly). An older service
// that is still busy is kept and asked to hand off to this build later.
//
// Blocking code: start-up runs it on a thread of its own before any
// window, the hub's connection task on the blocking pool. The entry points
// exclude one another through one lock; the record below has a lock of its
// own, so the UI may read it while an attach runs.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::desktop {

// A service upgrade put off while the older service finishes local work.
struct DeferredUpgrade {
  std::string running_version;
  std::string target_version;
  std::optional<uint32_t> pid;
  // The older service accepted `defer_restart` and hands off by itself.
  bool server_managed = false;
  // A switch to the new service is under way.
  bool switching = false;
  bool operator==(const DeferredUpgrade&) const = default;
};

// Attaches, allowing a deferral (start-up and a lost link).
base::Status service_attach();
// Replaces an older service now, even a busy one (a deferred upgrade whose
// service went away, or the user's "restart now").
base::Status service_reattach();
// Hands a deferred upgrade over: nothing when the older service is still
// busy; otherwise attaches without deferral.
base::Status deferred_upgrade_retry();

// One attach run, without the start lock, starting `exe` when it must start
// a service (the entry points pass this executable).
base::Status start_or_attach_service(bool allow_deferral, const std::filesystem::path& exe);

std::optional<DeferredUpgrade> desktop_link_get();
// Sets `switching` while a deferral exists.
void desktop_link_set_idle(bool switching);

}  // namespace mirvane::desktop
