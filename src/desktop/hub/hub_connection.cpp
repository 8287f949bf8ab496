/*
 * Feeds the Hub from one coroutine: each round asks for what is new since the Hub's revision,
 * applies the reply and then looks at a deferred upgrade. A failed pull and a reply that does not
 * apply take the same way out: a wait, a new attach and another round. The loop holds the Hub
 * weakly and locks it only between awaits, which is how it notices that the Hub is gone.
 */
#include "desktop/hub/hub_connection.h"

#include "base/codec/value.h"
#include "base/diag.h"
#include "core/links/control_socket/control_client.h"
#include "desktop/hub/blocking.h"

#include <fmt/format.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <string>

namespace mirvane::desktop {

namespace codec = base::codec;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::chrono::milliseconds kLostWait{1000};
constexpr std::chrono::milliseconds kLostUpgradeWait{250};
constexpr std::chrono::seconds kIdleManaged{12};
constexpr std::chrono::seconds kIdleUnmanaged{2};

// One pull, long-polled unless a shown thread's items are still to come:
// the reply's text, or none when nothing changed.
base::Result<std::optional<std::string>> pull(const codec::Value& params) {
  MIRVANE_TRY(text, core::service_command(std::nullopt, core::command_desktop("snapshot", params)));
  if (text == "null") return std::optional<std::string>();
  return std::optional<std::string>(std::move(text));
}

}  // namespace

void UpgradeNotice::sync() { set(desktop_link_get()); }

void UpgradeNotice::set(std::optional<DeferredUpgrade> record) {
  if (record == value_) return;
  // Stored before the observers hear of it, so one that calls set() with the same record stops at
  // the comparison above.
  value_ = std::move(record);
  changed.notify(value_);
}

QCoro::Task<> switch_to_new_service(std::shared_ptr<UpgradeNotice> notice, ReportFailure report) {
  const std::optional<DeferredUpgrade> record = desktop_link_get();
  if (!record || record->switching) co_return;
  // Marked before the await, so a second call made while the restart runs returns at the check
  // above.
  desktop_link_set_idle(true);
  notice->sync();
  auto restart_job = [] { return service_reattach(); };
  base::Status restarted = co_await on_blocking_pool(std::move(restart_job));
  notice->sync();
  if (!restarted.ok() && report) report(restarted.error());
}

QCoro::Task<> hub_connection_task(std::weak_ptr<Hub> weak, std::shared_ptr<UpgradeNotice> notice,
                                  ReportFailure report) {
  // When the current stretch of idleness was first seen; empty while there is local work or no
  // deferred upgrade.
  std::optional<Clock::time_point> idle_since;
  // The text of the last attach error, kept so that a repeat of it is not shown again.
  std::optional<std::string> last_reported;
  for (;;) {
    std::string sent_instance;
    uint64_t sent_revision = 0;
    codec::Value params = codec::Value::object();
    {
      // The block drops the strong reference before the await; held across it, a long poll would
      // keep the Hub alive.
      auto hub = weak.lock();
      if (!hub) co_return;
      // Copied because another pull may move the Hub during the await; apply_pulled() compares
      // against these.
      sent_instance = hub->instance();
      sent_revision = hub->revision();
      params.set("instance", codec::Value(sent_instance));
      params.set("since", codec::Value(sent_revision));
      params.set("wait", codec::Value(!hub->missing_any()));
      params.set("deltas", codec::Value(true));
      hub->add_transcript_params(params);
    }
    auto pull_job = [params = std::move(params)] { return pull(params); };
    auto outcome = co_await on_blocking_pool(std::move(pull_job));
    base::Status failure = base::ok_status();
    if (!outcome.ok()) {
      failure = std::move(outcome).error();
    } else if (outcome.value()) {
      auto hub = weak.lock();
      if (!hub) co_return;
      // False, from a Hub that moved on meanwhile, is no failure: the next round pulls from where
      // it stands then.
      auto applied = hub->apply_pulled(*outcome.value(), sent_instance, sent_revision);
      if (!applied.ok()) failure = std::move(applied).error();
    }
    if (!failure.ok()) {
      // The link is lost: wait, re-attach, and pull again.
      idle_since.reset();
      // With an upgrade on record the break is marked as a switch and not logged, and the wait is
      // 250 ms instead of 1000.
      if (desktop_link_get()) {
        desktop_link_set_idle(true);
        notice->sync();
        co_await QCoro::sleepFor(kLostUpgradeWait);
      } else {
        base::diag(fmt::format("lost connection to the background service: {:#}", failure.error()));
        co_await QCoro::sleepFor(kLostWait);
      }
      // A desktop that went away meanwhile attaches to nothing.
      if (weak.expired()) co_return;
      auto attach_job = [] { return service_attach(); };
      auto attached = co_await on_blocking_pool(std::move(attach_job));
      if (attached.ok()) {
        last_reported.reset();
      } else {
        std::string text = attached.error().full();
        // Attach errors A, A, B, A are shown as A, B, A. A successful attach clears the text, so
        // the same error after a later break is shown again.
        if (text != last_reported) {
          last_reported = text;
          if (weak.lock() && report) report(attached.error());
        }
      }
      notice->sync();
      continue;
    }
    // The deferred upgrade: hand over after continuous local idleness.
    auto record = desktop_link_get();
    bool idle = false;
    if (record) {
      auto hub = weak.lock();
      if (!hub) co_return;
      idle = hub->local_idle();
    }
    if (!record || !idle) {
      idle_since.reset();
    } else if (!record->switching) {
      const auto now = Clock::now();
      // Time is only checked when a pull has returned. With a 12 s threshold and rounds at 0, 5
      // and 14 s, the first starts the clock and the third hands over.
      if (!idle_since) idle_since = now;
      const auto threshold = record->server_managed ? kIdleManaged : kIdleUnmanaged;
      if (now - *idle_since >= threshold) {
        desktop_link_set_idle(true);
        notice->sync();
        auto handoff_job = [] { return deferred_upgrade_retry(); };
        auto handed = co_await on_blocking_pool(std::move(handoff_job));
        if (!handed.ok())
          base::diag(fmt::format("deferred service upgrade handoff failed: {:#}", handed.error()));
        // Cleared after a failure too, so another try has to sit through a full threshold again.
        idle_since.reset();
      }
    }
    notice->sync();
  }
}

}  // namespace mirvane::desktop
