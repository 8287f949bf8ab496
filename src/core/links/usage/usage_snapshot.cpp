/*
 * Builds this device's usage snapshot, answers requests for it and gathers the snapshots of other
 * devices. A scan of the session files and threads comes first, because it may supply the Codex
 * limit windows; then the live limits of all providers are fetched side by side. Events stay in
 * the shared scan until an answer needs them, as a copy, as kept JSON text or folded. Work that
 * fails or takes too long is replaced by an empty or fallback part, while an oversized reply ends
 * as an error.
 */
#include "core/links/usage/usage_snapshot.h"

#include "base/ascii.h"
#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "base/oneshot.h"
#include "core/links/agents/agent_copies.h"
#include "core/links/remote/local_device_name.h"
#include "core/model/rt.h"
#include "core/links/usage/live_limits.h"
#include "core/links/usage/thread_turn_usage.h"
#include "core/links/usage/usage_fold.h"
#include "core/links/usage/usage_kept.h"
#include "core/links/zorbel_bridge/client.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <memory>
#include <mutex>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Runs `job` as a task of its own on `ex`; its result arrives on the
// receiver.
template <class T, class F>
base::OneShotReceiver<T> start_task(const asio::any_io_executor& ex, F job) {
  // The sender goes into the task and the receiver to the caller. Callers must allow for a
  // receiver that ends without a value, and those here put a substitute in its place.
  auto [tx, rx] = base::make_oneshot<T>();
  asio::co_spawn(
      ex,
      [job = std::move(job), tx = std::move(tx)]() mutable -> asio::awaitable<void> {
        // Held in the coroutine's own frame, so the sender goes away with the task even when `job`
        // throws before anything is sent.
        auto sender = std::move(tx);
        T value = co_await job();
        sender.send(std::move(value));
      },
      asio::detached);
  return std::move(rx);
}

// The value `rx` gives within `limit`, else none. The waiting is given up,
// not the operation: a value that comes later is dropped.
template <class T>
asio::awaitable<std::optional<T>> receive_within(base::OneShotReceiver<T> rx, std::chrono::milliseconds limit) {
  // The value and the timer race to settle. The first takes the sender away under the lock; the
  // second finds it empty and returns, so exactly one result is sent.
  struct First {
    std::mutex mu;
    std::optional<base::OneShotSender<std::optional<T>>> tx;
    void settle(std::optional<T> v) {
      std::lock_guard lock(mu);
      if (!tx) return;
      tx->send(std::move(v));
      tx.reset();
    }
  };
  auto [tx, out] = base::make_oneshot<std::optional<T>>();
  auto first = std::make_shared<First>();
  first->tx.emplace(std::move(tx));
  auto held = std::make_shared<base::OneShotReceiver<T>>(std::move(rx));
  // The callback holds its own receiver, which keeps the pending receive alive after this
  // coroutine has given up and returned.
  held->async_receive([first, held](std::optional<T> v) { first->settle(std::move(v)); });
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(
      ex,
      [first, limit]() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, limit);
        boost::system::error_code ec;
        // With the error redirected, a failed wait does not throw, and the line below settles in
        // either case.
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        first->settle(std::nullopt);
      },
      asio::detached);
  // Two layers of optional: the outer is empty when nothing was sent, the inner when the limit
  // passed first. Both end as none.
  auto got = co_await out.async_receive(asio::use_awaitable);
  if (!got) co_return std::nullopt;
  co_return std::move(*got);
}

std::vector<std::string> string_list(const codec::Value* v) {
  std::vector<std::string> out;
  if (!v || !v->is_array()) return out;
  for (const auto& item : v->as_array()) {
    // One item of another type voids the whole list: ["codex", 5] gives an empty list, not just
    // "codex".
    if (!item.is_string()) return {};
    out.push_back(item.as_string());
  }
  return out;
}

}  // namespace

// Ids that share a base name collapse into one entry, so a provider's limits are fetched once per
// snapshot.
std::vector<std::string> usage_provider_list(const std::vector<std::string>& enabled_agents) {
  std::vector<std::string> out;
  for (const auto& id : enabled_agents) {
    std::string name = base::ascii_lower(agent_base_name(id));
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  }
  return out;
}

namespace {

// This device's snapshot without its events, and the scan that holds them.
struct LocalUsage {
  DeviceUsageSnapshot snap;
  UsageScanView view;
};

asio::awaitable<LocalUsage> local_usage(std::vector<std::string> enabled_agents, std::vector<Thread> threads,
                                        bool force) {
  const int64_t since = unix_now() - kUsageLookBack;
  auto providers = usage_provider_list(enabled_agents);
  // `providers` is copied, since the limit fetches below need it again; `threads` is not needed
  // later and moves in.
  auto scan_job = rt_spawn([providers, threads = std::move(threads), since] {
    return usage_scan_view(UsageKept::shared(), providers, threads, since);
  });
  auto scanned = co_await scan_job.async_wait(asio::use_awaitable);
  LocalUsage out;
  // Without a scan result the view stays empty, and the snapshot still goes out with its limits.
  if (scanned) out.view = std::move(*scanned);
  // Points into a scan held by out.view, so the view must stay untouched until the windows are
  // copied below.
  const std::vector<LimitWindow>* codex_limits = out.view.codex_limits();

  auto ex = co_await asio::this_coro::executor;
  std::vector<base::OneShotReceiver<ProviderLimits>> fetches;
  // Every fetch is started before the first is awaited, so the wait is about that of the slowest
  // one. fetches[i] belongs to providers[i].
  for (const auto& provider : providers) {
    std::optional<std::vector<LimitWindow>> windows;
    // Only Codex has windows from its session logs; they are copied because the scan is shared and
    // const.
    if (provider == "codex" && codex_limits) windows = *codex_limits;
    fetches.push_back(start_task<ProviderLimits>(
        ex, [provider, windows = std::move(windows), force]() mutable {
          return fetch_live_limits(provider, std::move(windows), force);
        }));
  }
  DeviceUsageSnapshot& snap = out.snap;
  // Awaited in provider order, whichever finishes first. A fetch without a value still adds an
  // entry, so each provider has its status in the list.
  for (size_t i = 0; i < fetches.size(); ++i) {
    auto got = co_await fetches[i].async_receive(asio::use_awaitable);
    if (got) snap.limits.push_back(std::move(*got));
    else snap.limits.push_back({providers[i], {}, LimitStatus::unavailable("The live limit check stopped.")});
  }
  snap.device_name = local_device_name();
  snap.collected_at = unix_now();
  co_return out;
}

}  // namespace

asio::awaitable<DeviceUsageSnapshot> local_usage_snapshot(std::vector<std::string> enabled_agents,
                                                          std::vector<Thread> threads, bool force) {
  LocalUsage got = co_await local_usage(std::move(enabled_agents), std::move(threads), force);
  got.snap.events = got.view.copy_events();
  co_return std::move(got.snap);
}

base::Result<codec::Value> usage_snapshot_reply(DeviceUsageSnapshot snap, size_t max_bytes) {
  // Every route carries replies up to 256 MiB; a larger one would be cut
  // somewhere on the way. Only a history that large needs measuring: an
  // event takes well over 2,560 bytes' share of the limit only then. Past
  // the limit the events are folded, which keeps every figure the panel
  // draws; when even that does not fit, the asker hears why and falls back.
  auto fits = [max_bytes](const DeviceUsageSnapshot& s) -> base::Result<bool> {
    // With the default limit, 268435456 / 2560 gives 104857: fewer events than that pass without
    // being written out. A tiny limit would divide to 0, so the floor of 1 leaves only an empty
    // list unmeasured.
    if (s.events.size() < std::max<size_t>(1, max_bytes / 2560)) return true;
    auto text = codec::to_json(s);
    if (!text.ok()) return std::move(text).error();
    return text->size() <= max_bytes;
  };
  MIRVANE_TRY(whole, fits(snap));
  if (!whole) {
    // Folding replaces the full list for good; the second check measures what would really be
    // sent.
    snap.events = fold_usage_events(std::move(snap.events));
    MIRVANE_TRY(folded, fits(snap));
    if (!folded) return base::Error(std::string("the usage snapshot is too large to send"));
  }
  auto value = codec::to_value(snap);
  if (!value.ok()) return std::move(value).error();
  return std::move(*value);
}

namespace {

// The params of `usage.snapshot`.
struct SnapshotAsk {
  std::vector<std::string> agents;
  bool force = false;
  bool fold = false;
};

// Parsing cannot fail: an absent or non-boolean flag reads as false, and a malformed agent list as
// empty.
SnapshotAsk snapshot_ask(const codec::Value& params) {
  auto flag = [&params](std::string_view key) {
    const codec::Value* f = params.find(key);
    return f && f->is_bool() && f->as_bool();
  };
  return {string_list(params.find("enabled_agents")), flag("force"), flag("fold")};
}

// The snapshot's JSON text with `events` (a JSON array's text) in place of
// its empty list of events.
base::Result<std::string> snapshot_text_with(const DeviceUsageSnapshot& without_events, std::string_view events) {
  MIRVANE_TRY(rest, codec::to_json(without_events));
  // The first such text is the member: inside a written string every quote
  // follows a backslash.
  static constexpr std::string_view kEmpty = "\"events\":[]";
  const size_t at = rest.find(kEmpty);
  if (at == std::string::npos) return base::Error(std::string("the usage snapshot has no events member"));
  std::string out;
  out.reserve(rest.size() + events.size());
  // Keeps everything up to and including the colon, dropping the two brackets, because `events`
  // brings its own. For {"a":1,"events":[],"b":2} and [7] the result is
  // {"a":1,"events":[7],"b":2}.
  out.append(rest, 0, at + kEmpty.size() - 2);
  out += events;
  out.append(rest, at + kEmpty.size());
  return out;
}

}  // namespace

asio::awaitable<base::Result<std::string>> usage_snapshot_method_json(codec::Value params,
                                                                      std::vector<Thread> threads,
                                                                      size_t max_bytes) {
  SnapshotAsk ask = snapshot_ask(params);
  LocalUsage got = co_await local_usage(std::move(ask.agents), std::move(threads), ask.force);
  if (!ask.fold) {
    auto events = UsageKept::shared().texts.text(got.view);
    if (!events->ok()) co_return events->error();
    // Events that fill the limit alone cannot fit once the rest is added, so the joined text is
    // not even built.
    if (events->value().size() < max_bytes) {
      auto whole = snapshot_text_with(got.snap, events->value());
      // An error from the joining is returned as it is; only a text over the limit goes on to the
      // folded form.
      if (!whole.ok() || whole->size() <= max_bytes) co_return whole;
    }
  }
  // The memo keeps its folded list, and the snapshot gets a copy.
  got.snap.events = *UsageKept::shared().folds.fold(got.view);
  auto folded = codec::to_json(got.snap);
  if (folded.ok() && folded->size() > max_bytes)
    co_return base::Error(std::string("the usage snapshot is too large to send"));
  co_return folded;
}

asio::awaitable<base::Result<codec::Value>> usage_snapshot_method(codec::Value params,
                                                                  std::vector<Thread> threads) {
  SnapshotAsk ask = snapshot_ask(params);
  const bool fold = ask.fold;
  LocalUsage got = co_await local_usage(std::move(ask.agents), std::move(threads), ask.force);
  // A folded answer comes from the memo while the files and turns stay the
  // same; only its rows are copied.
  if (fold) got.snap.events = *UsageKept::shared().folds.fold(got.view);
  else got.snap.events = got.view.copy_events();
  // Folded events pass through the same size check, which may fold the list again before it gives
  // up.
  co_return usage_snapshot_reply(std::move(got.snap));
}

// `limits` stays empty, since threads carry no account limits. `now` serves both as the end of the
// look-back and as the collection time.
DeviceUsageSnapshot device_usage_from_threads(const OtherDeviceUsage& device, int64_t now) {
  DeviceUsageSnapshot snap;
  snap.device_id = device.device_id;
  snap.device_name = device.device_name;
  snap.events = thread_turn_usage(device.threads, nullptr, now - kUsageLookBack);
  snap.collected_at = now;
  return snap;
}

// Never touches the session file scan or the live limits; the events come from the given threads
// alone.
base::Result<codec::Value> usage_snapshot_of_threads(const std::vector<Thread>& threads) {
  const int64_t now = unix_now();
  DeviceUsageSnapshot snap;
  snap.device_name = local_device_name();
  snap.events = thread_turn_usage(threads, nullptr, now - kUsageLookBack);
  snap.collected_at = now;
  return usage_snapshot_reply(std::move(snap));
}

asio::awaitable<DeviceUsageSnapshot> fetch_device_usage(OtherDeviceUsage device, bool force,
                                                        std::chrono::milliseconds limit) {
  codec::Value params = codec::Value::object();
  codec::Value agents = codec::Value::array();
  for (const auto& a : device.enabled_agents) agents.push_back(codec::Value(a));
  params.set("enabled_agents", std::move(agents));
  // `fold` is not sent, so the other device answers with full events as long as they fit.
  params.set("force", codec::Value(force));
  auto client = agent_bridge_client(device.device_id, "mirvane");
  auto pending = agent_bridge_call(client, "usage.snapshot", std::move(params));
  auto reply = co_await receive_within(std::move(pending), limit);
  // No reply in time, an error reply and a reply that does not parse all fall through to the
  // snapshot made from threads.
  if (reply && reply->ok()) {
    auto snap = DeviceUsageSnapshot::from_json_value(std::move(reply->value()));
    if (snap.ok()) {
      // The reply carries no id of its own, so the asker fills in the one it called. The device's
      // name for itself wins over the known one unless it is empty.
      snap->device_id = device.device_id;
      if (snap->device_name.empty()) snap->device_name = device.device_name;
      co_return std::move(*snap);
    }
  }
  co_return device_usage_from_threads(device, unix_now());
}

asio::awaitable<std::vector<DeviceUsageSnapshot>> collect_usage_snapshots(
    std::vector<std::string> enabled_agents, std::vector<Thread> threads,
    std::vector<OtherDeviceUsage> devices, bool force) {
  auto ex = co_await asio::this_coro::executor;
  auto local = start_task<DeviceUsageSnapshot>(
      ex, [agents = std::move(enabled_agents), threads = std::move(threads), force]() mutable {
        return local_usage_snapshot(std::move(agents), std::move(threads), force);
      });
  std::vector<base::OneShotReceiver<DeviceUsageSnapshot>> others;
  // `d` is copied into the task, because `devices` is needed again if that task ends without a
  // value.
  for (const auto& d : devices)
    others.push_back(start_task<DeviceUsageSnapshot>(ex, [d, force]() mutable {
      return fetch_device_usage(std::move(d), force);
    }));
  std::vector<DeviceUsageSnapshot> out;
  auto mine = co_await local.async_receive(asio::use_awaitable);
  if (mine) {
    out.push_back(std::move(*mine));
  } else {
    // Keeps the first place for this device even when its task gave nothing, as the results are
    // matched by position.
    DeviceUsageSnapshot empty;
    empty.device_name = local_device_name();
    empty.collected_at = unix_now();
    out.push_back(std::move(empty));
  }
  // The tasks are already running, so awaiting them in entry order costs no more than the slowest
  // and keeps out[i + 1] matched to devices[i].
  for (size_t i = 0; i < others.size(); ++i) {
    auto got = co_await others[i].async_receive(asio::use_awaitable);
    out.push_back(got ? std::move(*got) : device_usage_from_threads(devices[i], unix_now()));
  }
  co_return out;
}

}  // namespace mirvane::core
