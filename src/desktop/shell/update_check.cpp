/*
 * Serves update requests one at a time. start(), the timer and request_check() push a flag onto
 * the queue of a shared Loop, pump() takes the front one, and run_one() calls pump() again once
 * handle() is through. handle() checks the feed, or goes into install() when a user asks and a
 * release is already pending. Blocking steps run on the pool with their own copy of the step
 * functions, so the Loop's fields are touched only between awaits. Once `closed` is set, pump()
 * starts nothing more.
 */
#include "desktop/shell/update_check.h"

#include "base/diag.h"
#include "core/links/control_socket/window_listener.h"
#include "core/links/server_updater/server_update.h"
#include "core/links/ssh/bootstrap.h"
#include "desktop/hub/blocking.h"
#include "platform/process.h"

#include <QCoreApplication>

namespace mirvane::desktop {

namespace fs = std::filesystem;

UpdateSteps default_update_steps() {
  UpdateSteps s;
  s.fetch = [] { return core::fetch_release_feed(); };
  s.download = [](const core::DesktopPackage& p) { return core::download_update(p, core::desktop_update_dir()); };
  s.replace = [](const fs::path& package, const std::string& version) -> base::Status {
    MIRVANE_TRY(target, core::running_executable());
    return core::replace_executable(package, version, target);
  };
  s.start_installed = []() -> base::Status {
    MIRVANE_TRY(target, core::running_executable());
    return core::start_installed(target);
  };
  s.withdraw = [] { core::window_listener_stop(); };
  s.restore = [] { core::window_listener_resume(); };
  s.quit = [] { QCoreApplication::quit(); };
  s.diag = [](const std::string& line) { base::diag_warn(line); };
  return s;
}

bool updater_configured() {
  // Only presence counts: a variable set to an empty string also turns updates off.
  if (platform::get_env("MIRVANE_NO_UPDATES")) return false;
  return core::configured_release_key().ok() && !core::update_store_base().empty();
}

// The request queue and the one request in work; the tasks hold it, so it
// outlives the owner until they end.
struct UpdateCheck::Loop {
  UpdateSteps steps;
  std::shared_ptr<AvailableUpdate> available;
  std::shared_ptr<UpdateStatusValue> status;
  // True stands for a user's request, false for an automatic one.
  std::deque<bool> queue;
  // Replaced by each check that succeeds, even by nothing; a failed check or install leaves it, so
  // the next user request can install without fetching.
  std::optional<core::PendingUpdate> pending;
  bool busy = false;
  bool closed = false;
};

namespace {

using Loop = UpdateCheck::Loop;

void pump(const std::shared_ptr<Loop>& loop);

QCoro::Task<> install(std::shared_ptr<Loop> loop, core::PendingUpdate update) {
  loop->status->set(UpdateStatus(UpdateStatusKind::Downloading));
  auto download = [steps = loop->steps, package = update.package] { return steps.download(package); };
  base::Result<fs::path> package = co_await on_blocking_pool(std::move(download));
  if (!package.ok()) {
    loop->status->set(UpdateStatus(UpdateStatusKind::Failed, package.error().full()));
    co_return;
  }
  loop->status->set(UpdateStatus(UpdateStatusKind::Installing));
  auto replace = [steps = loop->steps, path = *package, version = update.version] {
    base::Status s = steps.replace(path, version);
    if (!s.ok()) return base::Status(std::move(s).error().context("cannot start the installer"));
    return s;
  };
  base::Status replaced = co_await on_blocking_pool(std::move(replace));
  if (!replaced.ok()) {
    loop->status->set(UpdateStatus(UpdateStatusKind::Failed, replaced.error().full()));
    co_return;
  }
  // Comes after the replacement, so a failed download or replace does not take the endpoint down.
  loop->steps.withdraw();
  auto start = [steps = loop->steps] { return steps.start_installed(); };
  base::Status started = co_await on_blocking_pool(std::move(start));
  if (!started.ok()) {
    // Tested first because calling an empty std::function throws.
    if (loop->steps.restore) loop->steps.restore();
    loop->status->set(UpdateStatus(UpdateStatusKind::Failed, started.error().full()));
    co_return;
  }
  // Set before quitting: run_one() still calls pump() after this, which would otherwise start the
  // next queued request.
  loop->closed = true;
  loop->steps.quit();
}

QCoro::Task<> handle(std::shared_ptr<Loop> loop, bool user) {
  if (user && loop->pending) {
    // A copy, so `pending` survives a failed install for the next try.
    core::PendingUpdate update = *loop->pending;
    co_await install(loop, std::move(update));
    co_return;
  }
  if (user) loop->status->set(UpdateStatus(UpdateStatusKind::Checking));
  auto fetch = [steps = loop->steps] { return steps.fetch(); };
  base::Result<std::optional<core::PendingUpdate>> found = co_await on_blocking_pool(std::move(fetch));
  if (!found.ok()) {
    if (user) {
      loop->status->set(UpdateStatus(UpdateStatusKind::Failed, found.error().full()));
    } else {
      loop->steps.diag("checking for updates failed: " + found.error().full());
    }
    co_return;
  }
  loop->pending = std::move(*found);
  std::optional<std::string> version;
  UpdateStatusKind after = UpdateStatusKind::UpToDate;
  if (loop->pending) {
    version = loop->pending->version;
    // The offer set below announces the release, so the status only returns from Checking to Idle.
    after = UpdateStatusKind::Idle;
  }
  loop->available->set(std::move(version));
  if (user) loop->status->set(UpdateStatus(after));
}

QCoro::Task<> run_one(std::shared_ptr<Loop> loop, bool user) {
  co_await handle(loop, user);
  loop->busy = false;
  pump(loop);
}

void pump(const std::shared_ptr<Loop>& loop) {
  if (loop->busy || loop->closed || loop->queue.empty()) return;
  const bool user = loop->queue.front();
  loop->queue.pop_front();
  loop->busy = true;
  // The returned task is dropped: a QCoro coroutine starts at once and runs on by itself, its
  // frame holding `loop`.
  run_one(loop, user);
}

}  // namespace

UpdateCheck::UpdateCheck(UpdateSteps steps) : loop_(std::make_shared<Loop>()) {
  loop_->steps = std::move(steps);
  // Shared with the loop, so a request that outlives this object still has something to report to.
  loop_->available = available_;
  loop_->status = status_;
}

UpdateCheck::~UpdateCheck() {
  // A request in work finishes; nothing after it starts.
  loop_->closed = true;
}

bool UpdateCheck::start(bool configured) {
  if (started_ || !configured) return started_;
  started_ = true;
  available_->set(std::nullopt);
  status_->set(UpdateStatus(UpdateStatusKind::Idle));
  timer_.setInterval(loop_->steps.between_checks);
  // Ticks during a long request are not merged; each adds an entry to the queue.
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [loop = loop_] {
    loop->queue.push_back(false);
    pump(loop);
  });
  timer_.start();
  // The first automatic check at once.
  loop_->queue.push_back(false);
  pump(loop_);
  return true;
}

void UpdateCheck::request_check() {
  if (!started_) return;
  // Whether this becomes a check or an install is decided when its turn comes, by what is pending
  // then.
  loop_->queue.push_back(true);
  pump(loop_);
}

}  // namespace mirvane::desktop
