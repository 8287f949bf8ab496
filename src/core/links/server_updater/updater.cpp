/*
 * Keeps one updater per process that finds, downloads and stages server releases and then asks the
 * service to restart. Scheduled ticks and requests from callers become messages in one queue, and
 * a single coroutine works through them in order, so two installs never overlap. The blocking
 * network work runs on a pool, while the updater's own state is touched only on its executor.
 * Other threads reach it through a handle kept under a mutex, which refers to the updater weakly.
 * After a successful install a separate coroutine handles the restart, so the queue goes on being
 * served.
 */
#include "core/links/server_updater/updater.h"

#include "base/diag.h"
#include "base/net/asio_names.h"
#include "base/oneshot.h"
#include "core/model/version.h"
#include "core/model/i18n/i18n.h"
#include "core/model/process_flags.h"
#include "core/model/rt.h"
#include "core/links/service/stop_causes.h"
#include "core/links/server_updater/server_update.h"
#include "platform/process.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <deque>
#include <memory>
#include <mutex>

namespace mirvane::core {

namespace {

using Outcome = base::Result<UpdateOutcome>;
using ReplySlot = base::OneShotSender<Outcome>;

// A scheduled check (no reply slot) or a request.
struct UpdaterMessage {
  std::optional<ReplySlot> reply;
};

// Owned by the updater task; touched only on its executor.
struct Updater {
  Updater(asio::any_io_executor e, UpdaterIdleProbe probe, UpdaterTimings t)
      : ex(e), idle(std::move(probe)), timings(t), wake(e) {}

  // Cancelling the timer wakes the loop if it is waiting. If a job is running instead, the cancel
  // has no effect, but the loop looks at the queue before it waits again, so the message is not
  // lost.
  void push(UpdaterMessage m) {
    queue.push_back(std::move(m));
    wake.cancel();
  }
  // An absent answer counts as busy, so a restart is asked for only on a definite yes.
  bool machine_idle() const {
    auto answer = idle();
    return answer && *answer;
  }

  asio::any_io_executor ex;
  UpdaterIdleProbe idle;
  UpdaterTimings timings;
  asio::steady_timer wake;
  std::deque<UpdaterMessage> queue;
  // The version installed and waiting for the restart. Once set it is never cleared: later ticks
  // do nothing, and requests are answered from it without another download.
  std::optional<std::string> scheduled;
};

// The process-wide sending side: set by the first start, and again by a
// start after that updater has gone.
struct Handle {
  asio::any_io_executor ex;
  // Weak, so that the handle does not keep the updater alive: the owners are the running
  // coroutines, and an expired pointer means they have gone.
  std::weak_ptr<Updater> updater;
};

struct HandleSlot {
  std::mutex mu;
  std::optional<Handle> handle;
};

HandleSlot& handle_slot() {
  // Never deleted, so a thread that calls in while the process is ending still finds a valid
  // mutex.
  static auto* slot = new HandleSlot;
  return *slot;
}

// Holds back the scheduled checks only; a request does not ask it.
bool updates_turned_off() { return platform::get_env("MIRVANE_NO_UPDATES").has_value(); }

// Hands `m` to the updater on its executor; false when it is gone.
bool send(const Handle& h, UpdaterMessage m) {
  // A quick answer for the caller, not a guarantee. The updater can still go before the posted
  // handler runs; the lock there then fails, and the message is dropped together with its reply
  // slot.
  if (h.updater.expired()) return false;
  asio::post(h.ex, [w = h.updater, m = std::move(m)]() mutable {
    if (auto u = w.lock()) u->push(std::move(m));
  });
  return true;
}

asio::awaitable<void> sleep_for(asio::any_io_executor ex, std::chrono::milliseconds d) {
  asio::steady_timer t(ex, d);
  // Receives the wait's error, which would otherwise be thrown out of the coroutine.
  boost::system::error_code ec;
  co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<void> ticker(asio::any_io_executor ex, Handle h, UpdaterTimings timings) {
  co_await sleep_for(ex, timings.first_check);
  for (;;) {
    UpdaterMessage tick;
    // The ticker holds only the weak handle, so it notices at its next tick that the updater has
    // gone and ends there.
    if (!send(h, std::move(tick))) co_return;
    co_await sleep_for(ex, timings.between_checks);
  }
}

// The network work runs on the blocking pool; a job that dies unanswered
// gives "the agent runtime stopped".
template <typename R>
R joined(std::optional<R> done) {
  // An empty optional means that the job ended without a result. R is itself a Result, so an error
  // from the job passes through unchanged.
  if (!done) return base::Error("the agent runtime stopped");
  return std::move(*done);
}

asio::awaitable<base::Result<std::optional<ServerRelease>>> check_job() {
  auto job = [] { return latest_server_release(); };
  auto spawned = rt_spawn(std::move(job));
  auto done = co_await spawned.async_wait(asio::use_awaitable);
  // Three outcomes are possible: an error, success with an empty optional when nothing newer
  // exists, and success with a release.
  auto found = joined(std::move(done));
  if (!found.ok()) base::diag_warn("update check failed", {{"error", found.error().full()}});
  else if (!*found) base::diag("update check: up to date", {{"version", std::string(kVersion)}});
  else base::diag("update check: found", {{"version", (*found)->version}});
  co_return found;
}

asio::awaitable<base::Result<DownloadedUpdate>> download_job(ServerRelease release) {
  // The release is copied into the job, which runs on another thread and must not refer to this
  // coroutine's variables.
  auto job = [release] { return download_server_release(release); };
  auto spawned = rt_spawn(std::move(job));
  auto done = co_await spawned.async_wait(asio::use_awaitable);
  co_return joined(std::move(done));
}

void restarting_into(const std::string& version) {
  base::diag(fmt::format("restarting into {}\u2026", version));
  server_updater_request_restart();
}

// Asks before it sleeps, so an idle machine restarts at once and a busy one is asked again after
// each idle_recheck, 10 seconds by default. The shared pointer keeps the updater alive in between.
asio::awaitable<void> restart_when_idle(std::shared_ptr<Updater> u, std::string version) {
  for (;;) {
    if (u->machine_idle()) {
      restarting_into(version);
      co_return;
    }
    co_await sleep_for(u->ex, u->timings.idle_recheck);
  }
}

asio::awaitable<void> restart_after_request(std::shared_ptr<Updater> u, std::string version,
                                            bool was_idle) {
  if (was_idle) {
    // The answer to the request is still on its way when this starts; the delay, 350 milliseconds
    // by default, gives it time to leave before the service is asked to end.
    co_await sleep_for(u->ex, u->timings.restart_delay);
    restarting_into(version);
    co_return;
  }
  base::diag(fmt::format("update {} installed; will restart once idle.", version));
  co_await restart_when_idle(std::move(u), std::move(version));
}

asio::awaitable<void> on_tick(std::shared_ptr<Updater> u) {
  // Checked at each tick and not only at the start, because an earlier message may have installed
  // a release since.
  if (u->scheduled || !is_server_build() || updates_turned_off()) co_return;
  auto found = co_await check_job();
  if (!found.ok()) co_return;
  if (!*found) co_return;
  const ServerRelease release = std::move(**found);
  base::diag(fmt::format("downloading server update {}\u2026", release.version));
  auto downloaded = co_await download_job(release);
  // A failed download or install leaves scheduled empty, so the next tick starts again from the
  // check.
  if (!downloaded.ok()) {
    base::diag("auto-update download failed: " + downloaded.error().full());
    co_return;
  }
  if (auto s = set_pending_update(*downloaded); !s.ok()) {
    base::diag("auto-update install failed: " + s.error().full());
    co_return;
  }
  // Set only after the update has been staged, since from here on every message relies on it.
  u->scheduled = release.version;
  base::diag(fmt::format("installed {}, waiting for idle to restart\u2026", release.version));
  // Started apart from the loop: waiting for idle can take hours, and requests in that time must
  // still get their "scheduled" answer.
  asio::co_spawn(u->ex, restart_when_idle(u, release.version), asio::detached);
}

UpdateOutcome outcome(std::string status, std::string version) {
  UpdateOutcome o;
  o.status = std::move(status);
  o.version = std::move(version);
  return o;
}

asio::awaitable<Outcome> on_request(std::shared_ptr<Updater> u) {
  // Comes before the check, so a repeated request neither downloads again nor starts a second
  // restart.
  if (u->scheduled) co_return outcome("scheduled", *u->scheduled);
  if (!is_server_build()) co_return base::Error(desktop_update_refusal());
  auto found = co_await check_job();
  if (!found.ok()) co_return std::move(found).error();
  if (!*found) co_return outcome("up_to_date", kVersion);
  const ServerRelease release = std::move(**found);
  auto downloaded = co_await download_job(release);
  if (!downloaded.ok()) co_return std::move(downloaded).error();
  if (auto s = set_pending_update(*downloaded); !s.ok()) co_return std::move(s).error();
  u->scheduled = release.version;
  // Asked once and used for both the restart and the answer, so the status "restarting" matches
  // the short path that was really chosen.
  const bool idle = u->machine_idle();
  asio::co_spawn(u->ex, restart_after_request(u, release.version, idle), asio::detached);
  std::string status = "scheduled";
  if (idle) status = "restarting";
  co_return outcome(std::move(status), release.version);
}

// One message at a time, its jobs included; the others wait in the queue.
asio::awaitable<void> updater_run(std::shared_ptr<Updater> u) {
  for (;;) {
    while (u->queue.empty()) {
      // The timer is set to the furthest possible time, so in practice only the cancel in push
      // ends the wait. The surrounding while then looks at the queue again.
      u->wake.expires_at(asio::steady_timer::time_point::max());
      boost::system::error_code ec;
      co_await u->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    UpdaterMessage m = std::move(u->queue.front());
    u->queue.pop_front();
    if (!m.reply) {
      co_await on_tick(u);
      continue;
    }
    Outcome answer = co_await on_request(u);
    // A requester that has gone away is not told.
    m.reply->send(std::move(answer));
  }
}

}  // namespace

std::string desktop_update_refusal() {
  return i18n_translate_owned("This device runs the desktop app; update it in Settings → About.");
}

void server_updater_start(asio::any_io_executor ex, UpdaterIdleProbe idle, UpdaterTimings timings) {
  auto u = std::make_shared<Updater>(ex, std::move(idle), timings);
  Handle h{ex, u};
  {
    HandleSlot& slot = handle_slot();
    std::lock_guard lock(slot.mu);
    // An earlier updater whose loop has ended keeps the slot no longer.
    if (slot.handle && !slot.handle->updater.expired()) return;
    slot.handle = h;
  }
  if (is_server_build() && !updates_turned_off())
    asio::co_spawn(ex, ticker(ex, h, timings), asio::detached);
  // Moves the last local reference into the loop's coroutine. When the executor destroys that
  // coroutine the handle can expire, and a later start may take the slot.
  asio::co_spawn(ex, updater_run(std::move(u)), asio::detached);
}

asio::awaitable<base::Result<UpdateOutcome>> server_updater_status() {
  if (!is_server_build()) co_return base::Error(desktop_update_refusal());
  std::optional<Handle> h;
  {
    HandleSlot& slot = handle_slot();
    std::lock_guard lock(slot.mu);
    // Copied out so that the mutex is released before the coroutine suspends; the answer may take
    // as long as a whole download.
    h = slot.handle;
  }
  if (!h || h->updater.expired()) co_return base::Error("server updater is not running on this instance");
  auto slot = base::make_oneshot<Outcome>();
  auto rx = std::move(slot.second);
  UpdaterMessage m;
  m.reply.emplace(std::move(slot.first));
  if (!send(*h, std::move(m))) co_return base::Error("server updater stopped");
  auto got = co_await rx.async_receive(asio::use_awaitable);
  // Nothing arrived: the reply slot was dropped unanswered, for instance because the updater went
  // after the message had been posted.
  if (!got) co_return base::Error("server updater cancelled");
  co_return std::move(*got);
}

void server_updater_request_restart() { signal_server_update(); }

}  // namespace mirvane::core
