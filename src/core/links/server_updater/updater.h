// The background updater of a headless install: inside the service it checks
// the update store on a schedule and on request, installs a newer release
// (server_update.h) and asks the service to end once no local agent work
// runs; the service host then hands over to the installed release.
//
// Active only in a server build. The desktop executable starts the task but
// keeps it inert: it never checks on its own and answers every request with
// the text that sends the user to Settings → About.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// {status, version}: "up_to_date" with the running version, "scheduled" or
// "restarting" with the installed release's version.
struct UpdateOutcome {
  std::string status;
  std::string version;

  // Read from the object form (both keys required, once each, others
  // ignored) or an array of exactly the two texts.
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("UpdateOutcome", required("status", &UpdateOutcome::status),
                  required("version", &UpdateOutcome::version));
  }
};

// Whether this machine's local agent work is idle; none once the hub is gone.
using UpdaterIdleProbe = std::function<std::optional<bool>()>;

struct UpdaterTimings {
  std::chrono::milliseconds first_check{std::chrono::seconds(120)};
  std::chrono::milliseconds between_checks{std::chrono::hours(4)};
  std::chrono::milliseconds idle_recheck{std::chrono::seconds(10)};
  std::chrono::milliseconds restart_delay{350};
};

// Starts the updater's tasks on `ex` (the service's main thread, the hub's),
// once per process while they run; later calls do nothing until the
// executor that runs them has dropped them (its loop ended). The scheduled checks run only in
// a server build without MIRVANE_NO_UPDATES (set to anything).
void server_updater_start(boost::asio::any_io_executor ex, UpdaterIdleProbe idle,
                          UpdaterTimings timings = {});

// Asks the running updater to update now; from any thread. Errors: the
// desktop text, "server updater is not running on this instance", "server
// updater stopped", "server updater cancelled", or the check's, download's
// or install's error.
boost::asio::awaitable<base::Result<UpdateOutcome>> server_updater_status();

// Asks the service to end for the installed release (the stop cause
// "server update"); the service host then launches the pending update.
void server_updater_request_restart();

// "This device runs the desktop app; update it in Settings → About."
std::string desktop_update_refusal();

}  // namespace mirvane::core
