/*
 * Keeps this pod's pollers in step with the leases it holds in the store. `run` calls `tick` in a
 * loop on its own thread; a tick writes the heartbeat, renews or ends running pollers, then hands
 * accounts back or takes free ones. `start` opens the stored credentials and spawns a coroutine on
 * the I/O thread, and `stop` signals it and blocks until it has ended. Both threads share
 * `running_` under `mu_`, which is not held during that wait. `start_io` has to come before
 * pollers can make progress.
 */
#include "jovix/internal/runner/runner.h"

#include "jovix/internal/runner/deadline.h"

#include "base/diag.h"
#include "jovix/pkg/ilink/records.h"
#include "jovix/pkg/telegram/telegram.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <set>

namespace jovix::runner {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

constexpr auto kReleaseDeadline = 5s;

}  // namespace

// With a base of 3 s the waits are 3, 6, 12, 24 and 48 s, then 60 s from the sixth failure on.
// Leaving the loop at 60 s also keeps the doubling from overflowing for large counts; zero
// failures give the base.
Duration backoff(Duration base, int64_t failures) {
  Duration d = base;
  for (int64_t i = 1; i < failures; ++i) {
    if (d >= 60s) break;
    d *= 2;
  }
  return d >= 60s ? Duration(60s) : d;
}

// Rounding up lets the shares cover all accounts: 10 accounts on 3 pods give 4 each, where 3 would
// leave one unpolled. The cap can still make the total fall short.
int64_t fair_share(int64_t active, int64_t live_pods, int64_t max_per_pod) {
  if (live_pods <= 0) live_pods = 1;
  const auto share = static_cast<int64_t>(
      std::ceil(static_cast<double>(active) / static_cast<double>(live_pods)));
  return std::min(max_per_pod, share);
}

Runner::Runner(store::Store& st, const secret::Box& box, Config cfg)
    : st_(st), box_(box), cfg_(std::move(cfg)) {
  if (cfg_.lease_ttl <= Duration::zero()) cfg_.lease_ttl = 30s;
  // Derived from the lease time, so it has to follow that default: 30 s gives a tick of 10 s,
  // which leaves room for a late renewal before the lease runs out.
  if (cfg_.tick <= Duration::zero()) cfg_.tick = cfg_.lease_ttl / 3;
  if (cfg_.max_per_pod <= 0) cfg_.max_per_pod = 1000;
  if (cfg_.media_ttl <= Duration::zero()) cfg_.media_ttl = 24h;
  if (cfg_.expired_after <= 0) cfg_.expired_after = 20;
  if (cfg_.backoff <= Duration::zero()) cfg_.backoff = 3s;
  http_.emplace(io_.get_executor());
}

Runner::~Runner() {
  // Comes first because `stop` waits for pollers to finish, and that needs the I/O thread still
  // running.
  shutdown();
  work_.reset();
  if (io_thread_.joinable()) {
    io_.stop();
    io_thread_.join();
  }
  pool_.join();
}

int64_t Runner::ttl_ms() const { return cfg_.lease_ttl.count(); }

std::vector<std::string> Runner::running() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> ids;
  ids.reserve(running_.size());
  for (const auto& [id, p] : running_) ids.push_back(id);
  return ids;  // a std::map keeps them in byte order
}

void Runner::start_io() {
  if (io_thread_.joinable()) return;
  // The work guard keeps `io_.run()` from returning while there are no pollers.
  work_.emplace(io_.get_executor());
  io_thread_ = std::thread([this] { io_.run(); });
}

void Runner::run(std::stop_token ctx) {
  mirvane::base::diag("runner started", {{"pod", cfg_.pod}});
  start_io();
  while (!ctx.stop_requested()) {
    tick(ctx);
    std::unique_lock lock(wake_mu_);
    // Ends on a stop request, a wake or the end of the tick time. `woken_` also remembers a wake
    // that arrived during `tick`, so that one is not lost.
    wake_cv_.wait_for(lock, ctx, cfg_.tick, [this] { return woken_; });
    woken_ = false;
  }
  shutdown();
}

void Runner::wake() {
  {
    std::lock_guard lock(wake_mu_);
    woken_ = true;
  }
  wake_cv_.notify_all();
}

void Runner::shutdown() {
  // `run` and the destructor both get here; only the first call does the work.
  if (shut_down_.exchange(true)) return;
  for (const auto& id : running()) stop(id, true);
  // A fresh token, since the context of `run` has normally been stopped by now.
  Deadline d(kReleaseDeadline);
  (void)st_.remove_pod(d.token(), cfg_.pod);
  mirvane::base::diag("runner stopped", {{"pod", cfg_.pod}});
}

void Runner::release(const std::string& id) {
  Deadline d(kReleaseDeadline);
  (void)st_.release_lease(d.token(), id, cfg_.pod);
}

void Runner::tick(std::stop_token ctx) {
  if (auto hb = st_.heartbeat(ctx, cfg_.pod); !hb.ok()) {
    mirvane::base::diag_warn("heartbeat failed", {{"error", hb.error().full()}});
    return;
  }

  // The accounts to poll: active ones of enabled apps. A poller whose
  // account left that list (expired, or its app disabled) stops this tick.
  auto active = st_.active_account_ids(ctx);
  std::set<std::string> pollable;
  if (active.ok()) pollable.insert(active->begin(), active->end());
  for (const auto& id : running()) {
    auto acc = st_.get_account(ctx, id);
    // A failed list leaves `pollable` empty, so it is consulted only when the list succeeded;
    // otherwise one store error would stop every poller.
    if (!acc.ok() || acc->status != "active" || (active.ok() && !pollable.contains(id))) {
      stop(id, true);
      continue;
    }
    auto held = st_.acquire_lease(ctx, id, cfg_.pod, ttl_ms());
    // An error does not say the lease is gone, so the poller goes on and the next tick tries
    // again.
    if (!held.ok()) {
      mirvane::base::diag_warn("lease renew failed", {{"account", id}, {"error", held.error().full()}});
      continue;
    }
    if (!*held) {
      mirvane::base::diag_warn("lease lost", {{"account", id}});
      // No release here: the lease is no longer this pod's to give up.
      stop(id, false);
      continue;
    }
    std::string creds;
    {
      std::lock_guard lock(mu_);
      if (auto it = running_.find(id); it != running_.end()) creds = it->second->creds;
    }
    if (creds != acc->credentials) {
      mirvane::base::diag("credentials changed, restarting poller", {{"account", id}});
      // The lease is kept across the restart, so no other pod can step in between.
      stop(id, false);
      start(ctx, *acc);
    }
  }

  if (!active.ok()) {
    mirvane::base::diag_warn("list accounts failed", {{"error", active.error().full()}});
    return;
  }
  auto live = st_.live_pods(ctx, 3 * cfg_.tick.count());
  // If the count fails, the pod reckons as if it were alone.
  const int64_t pods = live.ok() ? *live : 1;
  const int64_t limit =
      fair_share(static_cast<int64_t>(active->size()), pods, cfg_.max_per_pod);

  std::vector<std::pair<std::string, std::shared_ptr<Poller>>> now_running;
  {
    std::lock_guard lock(mu_);
    now_running.assign(running_.begin(), running_.end());
  }
  const auto r = static_cast<int64_t>(now_running.size());
  // Keeps limit + 1 so that two pods at the boundary do not trade one
  // account back and forth, unless another live pod has room below its
  // share: a pod that started again while this one held everything would
  // otherwise stay idle for good.
  int64_t keep = limit + 1;
  if (r > limit) {
    auto held = st_.list_pods(ctx, 3 * cfg_.tick.count());
    if (held.ok())
      for (const store::PodRow& p : *held)
        if (p.id != cfg_.pod && p.holding < limit) keep = limit;
  }
  // With a limit of 4, holding 5 hands back nothing and holding 6 hands back one; if another pod
  // holds fewer than 4, holding 5 already hands back one.
  if (r - keep > 0) {
    // The newest-started go first.
    std::sort(now_running.begin(), now_running.end(), [](const auto& a, const auto& b) {
      if (a.second->started != b.second->started) return a.second->started > b.second->started;
      return a.second->order > b.second->order;
    });
    for (int64_t i = 0; i < r - keep; ++i) {
      mirvane::base::diag("handing account to another pod", {{"account", now_running[i].first}});
      stop(now_running[i].first, true);
    }
    return;
  }
  if (limit - r <= 0) return;
  auto free = st_.free_accounts(ctx, limit - r);
  if (!free.ok()) {
    mirvane::base::diag_warn("list free accounts failed", {{"error", free.error().full()}});
    return;
  }
  for (const auto& id : *free) {
    auto taken = st_.acquire_lease(ctx, id, cfg_.pod, ttl_ms());
    // Another pod may have taken the account since it was listed; the lease decides.
    if (!taken.ok() || !*taken) continue;
    auto acc = st_.get_account(ctx, id);
    if (!acc.ok() || acc->status != "active") {
      release(id);
      continue;
    }
    start(ctx, *acc);
  }
}

void Runner::start(std::stop_token ctx, const store::Account& account) {
  auto plain = box_.open(account.credentials);
  if (!plain.ok()) {
    mirvane::base::log(mirvane::base::LogLevel::error, "cannot read account credentials",
                {{"account", account.id}, {"error", plain.error().full()}});
    release(account.id);
    return;
  }
  auto p = std::make_shared<Poller>();
  p->creds = account.credentials;
  p->started = st_.now();
  p->done = p->done_promise.get_future().share();
  {
    std::lock_guard lock(mu_);
    if (running_.contains(account.id)) return;  // starting twice is harmless
    p->order = next_order_++;
    running_.emplace(account.id, p);
  }
  // Pollers are ended by `stop` alone (at the latest by `shutdown` when the
  // loop's context ends), so each one's lease is released on the way out;
  // a poller ending on its own would leave its lease to run out.
  (void)ctx;
  // The map entry exists before the spawn, so a poller that ends at once still finds itself to
  // erase.
  asio::co_spawn(io_, poll_task(p, account, std::move(*plain)),
                 asio::bind_cancellation_slot(
                     p->signal.slot(), [this, p, id = account.id](std::exception_ptr) {
                       {
                         std::lock_guard lock(mu_);
                         // `stop` may have removed the entry already, and a newer poller may stand
                         // under the same id; that one must stay.
                         if (auto it = running_.find(id); it != running_.end() && it->second == p)
                           running_.erase(it);
                       }
                       p->done_promise.set_value();
                     }));
  mirvane::base::diag("polling account",
             {{"account", account.id}, {"channel", account.channel}, {"pod", cfg_.pod}});
}

// Must not be called on the I/O thread, which has to finish the poller this waits for. The wait is
// outside `mu_` because the completion handler locks it, and the release comes last so that no
// other pod starts polling while this one still does.
void Runner::stop(const std::string& id, bool release_lease) {
  std::shared_ptr<Poller> p;
  {
    std::lock_guard lock(mu_);
    if (auto it = running_.find(id); it != running_.end()) {
      p = it->second;
      running_.erase(it);
    }
  }
  if (p) {
    // The token reaches the store calls, the signal below the pending asynchronous waits; a poller
    // may be in either.
    p->stop.request_stop();
    // The signal belongs to the I/O thread: emit it there.
    asio::post(io_, [p] { p->signal.emit(asio::cancellation_type::terminal); });
    p->done.wait();
  }
  if (release_lease) release(id);
}

boost::asio::awaitable<bool> Runner::pause(std::stop_token ctx, Duration d) {
  if (ctx.stop_requested()) co_return false;
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  // `as_tuple` turns a cancelled wait into an error code, so it gives false instead of an
  // exception.
  auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return !ec && !ctx.stop_requested();
}

boost::asio::awaitable<void> Runner::poll_task(std::shared_ptr<Poller> p, store::Account account,
                                               std::string plain) {
  const std::stop_token ctx = p->stop.get_token();
  if (account.channel == "wechat") {
    auto decoded = mirvane::base::codec::from_json<ilink::Credentials>(plain);
    if (!decoded.ok()) {
      mirvane::base::log(mirvane::base::LogLevel::error, "bad wechat credentials",
                  {{"account", account.id}, {"error", decoded.error().full()}});
      co_return;
    }
    ilink::Credentials creds = std::move(*decoded);
    // A configured address overrides the one stored with the account.
    if (!cfg_.ilink_base_url.empty()) creds.base_url = cfg_.ilink_base_url;
    co_await poll_wechat(ctx, std::move(account), std::move(creds));
  } else if (account.channel == "telegram") {
    auto decoded = telegram::decode_credentials(plain);
    // An empty token is refused as well; the logged error text is then empty because decoding
    // itself succeeded.
    if (!decoded.ok() || decoded->bot_token.empty()) {
      mirvane::base::log(mirvane::base::LogLevel::error, "bad telegram credentials",
                  {{"account", account.id},
                   {"error", decoded.ok() ? std::string() : decoded.error().full()}});
      co_return;
    }
    co_await poll_telegram(ctx, std::move(account), decoded->bot_token);
  } else {
    mirvane::base::log(mirvane::base::LogLevel::error, "unsupported channel", {{"account", account.id}, {"channel", account.channel}});
  }
}

}  // namespace jovix::runner
