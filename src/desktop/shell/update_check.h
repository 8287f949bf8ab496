// The desktop's own updater: a loop that takes check requests in order
// (a user's or the 4-hourly automatic one), checks the signed release feed
// on the blocking pool, remembers the newest installable release and, on a
// user's request while one is known, downloads and installs it, starts the
// new executable and quits.
//
// It starts only with a release key and an update store, and without
// MIRVANE_NO_UPDATES; otherwise requests are ignored and the views show
// that updates come with the released app.
#pragma once

#include "desktop/settings/update_state.h"

#include "base/result.h"
#include "core/links/server_updater/desktop_release.h"

#include <QTimer>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirvane::desktop {

// The blocking steps of the updater (each run on the blocking pool) and
// the final quit (on the UI thread).
struct UpdateSteps {
  std::function<base::Result<std::optional<core::PendingUpdate>>()> fetch;
  std::function<base::Result<std::filesystem::path>(const core::DesktopPackage&)> download;
  // Puts the downloaded package's executable in place of the running one.
  std::function<base::Status(const std::filesystem::path&, const std::string& version)> replace;
  std::function<base::Status()> start_installed;
  // Withdraws the window endpoint before the new executable starts, so it
  // does not hand its window to this one.
  std::function<void()> withdraw;
  // Publishes the window endpoint again when the new executable did not
  // start: this program goes on running and must stay reachable.
  std::function<void()> restore;
  std::function<void()> quit;
  // Where an automatic check's failure line goes.
  std::function<void(const std::string&)> diag;
  std::chrono::milliseconds between_checks{std::chrono::hours(4)};
};

// The steps against the configured store and the running executable.
UpdateSteps default_update_steps();

// Whether the updater may start: no MIRVANE_NO_UPDATES, a release key
// configured and an update store address.
bool updater_configured();

class UpdateCheck {
 public:
  explicit UpdateCheck(UpdateSteps steps = default_update_steps());
  ~UpdateCheck();
  UpdateCheck(const UpdateCheck&) = delete;
  UpdateCheck& operator=(const UpdateCheck&) = delete;

  // Starts the loop and the timer (its first check at once) when
  // `configured`; false when it did not start. A second call does nothing.
  bool start(bool configured = updater_configured());
  bool started() const { return started_; }
  // A user's request: a check, or the install of the release found;
  // ignored when the updater did not start.
  void request_check();
  const std::shared_ptr<AvailableUpdate>& available() const { return available_; }
  const std::shared_ptr<UpdateStatusValue>& status() const { return status_; }

  struct Loop;

 private:
  bool started_ = false;
  std::shared_ptr<AvailableUpdate> available_ = std::make_shared<AvailableUpdate>();
  std::shared_ptr<UpdateStatusValue> status_ = std::make_shared<UpdateStatusValue>();
  std::shared_ptr<Loop> loop_;
  QTimer timer_;
};

}  // namespace mirvane::desktop
