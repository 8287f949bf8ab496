/*
 * Keeps the hub supplied with threads that live on other devices. The follow loop sends queued
 * edits, polls for changes and turns each reply into hub messages; a fetch waits for a permit,
 * joins chunks until the whole transcript checks out, and reports one update or one failure. The
 * task bodies reach devices, hub and clock through the `FeedPeer` they are given and share
 * `RemoteFeedState`, whose lock is held in short scopes that end before the next wait or send.
 */
#include "core/links/live/feed_client.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/links/live/feed_handler.h"
#include "core/links/live/feed_hash.h"
#include "core/links/zorbel_bridge/client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace mirvane::core {

namespace codec = base::codec;
using Result = base::Result<codec::Value>;

namespace {

HubMessage device_message(const std::string& device,
                          decltype(HubMessage::DeviceThreads::what) what) {
  return HubMessage{HubMessage::DeviceThreads{device, std::move(what)}};
}

asio::awaitable<void> runtime_sleep(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
}

// Removes the pair from `pending_fetches` when the fetch ends or is
// dropped.
struct FetchGuard {
  RemoteFeedState& state;
  DeviceThread key;
  // While the pair is present a second request for the same thread is turned down, so one left
  // behind would block later fetches of it.
  ~FetchGuard() {
    std::lock_guard lock(state.mu);
    state.data.pending_fetches.erase(key);
  }
};

struct PermitGuard {
  FetchLimiter& limiter;
  ~PermitGuard() { limiter.release(); }
};

// One attempt: the joined transcript, null for a thread the device does
// not have, or the failure.
asio::awaitable<base::Result<std::optional<Update>>> fetch_attempt(FeedPeer& peer,
                                                                   const std::string& device,
                                                                   std::uint64_t id) {
  // `from` is the next item wanted and `last` the item count after the previous partial chunk.
  // `last` starts at 0, so a first chunk without items that promises more already counts as no
  // progress.
  std::uint64_t from = 0, last = 0;
  std::vector<ChatItem> items;
  std::optional<Thread> meta;
  Live live;
  for (;;) {
    codec::Value params = codec::Value::object();
    params.set("id", codec::Value(id));
    params.set("from", codec::Value(from));
    params.set("max_bytes", codec::Value(kFeedChunkBytes));
    auto reply = co_await peer.call(device, "threads.fetch", std::move(params));
    if (!reply.ok()) co_return std::move(reply).error();
    if (reply->is_null()) co_return std::optional<Update>();
    auto u = codec::from_value<Update>(std::move(*reply));
    if (!u.ok()) co_return std::move(u).error();
    // An offset of 0 is taken at any point as a fresh start and replaces the items held. Any other
    // must continue them exactly: with 1 item held, offset 1 fits and 2 is a gap.
    if (u->from != 0 && u->from != items.size())
      co_return base::make_error("unexpected chunk offset {} (expected {}) for thread {}", u->from,
                                 items.size(), id);
    if (u->from == 0) {
      if (u->meta) meta = std::move(u->meta);
      items = std::move(u->items);
    } else {
      if (!meta && u->meta) meta = std::move(u->meta);
      std::move(u->items.begin(), u->items.end(), std::back_inserter(items));
    }
    live = std::move(u->live);
    const std::uint64_t got = items.size();
    // `more` alone doesn't keep the loop going once `len` items are held. With `more` false and 2
    // of 3 items, control falls through to the length error.
    if (u->more && got < u->len) {
      if (got == last)
        co_return base::make_error("chunked fetch made no progress at item {} for thread {}", got,
                                   id);
      last = got;
      from = got;
      continue;
    }
    if (got != u->len)
      co_return base::make_error(
          "transcript length changed during fetch for thread {} (got {}, expected {})", id, got,
          u->len);
    // Only the last chunk's fingerprint is compared, so a transcript that grew between chunks
    // passes when the joined whole matches. An empty one skips the check.
    if (got > 0 && !fingerprint_matches(items, u->content))
      co_return base::make_error("transcript content changed during fetch for thread {}", id);
    Update done;
    done.id = id;
    done.meta = std::move(meta);
    done.items = std::move(items);
    done.len = u->len;
    done.content = u->content;
    done.live = std::move(live);
    co_return std::optional<Update>(std::move(done));
  }
}

}  // namespace

struct FetchLimiter::Waiter {
  std::optional<base::OneShotSender<bool>> tx;
};

asio::awaitable<void> FetchLimiter::acquire() {
  auto [tx, rx] = base::make_oneshot<bool>();
  {
    std::lock_guard lock(mu_);
    // Checking the count and joining the queue under one lock keeps a release from slipping in
    // between, which would leave this task waiting beside a free permit.
    if (free_ > 0) {
      --free_;
      co_return;
    }
    auto w = std::make_shared<Waiter>();
    w->tx.emplace(std::move(tx));
    waiters_.push_back(std::move(w));
  }
  // The permit is handed over with the value.
  auto granted = co_await rx.async_receive(asio::use_awaitable);
  (void)granted;
}

// Hands the permit to the longest waiter without touching `free_`, so a newcomer can't take it
// first; a failed send moves on to the next in line. With 2 permits out and 1 task queued, a
// release leaves `free_` at 0.
void FetchLimiter::release() {
  std::lock_guard lock(mu_);
  while (!waiters_.empty()) {
    auto w = std::move(waiters_.front());
    waiters_.pop_front();
    if (w->tx && w->tx->send(true)) return;
  }
  ++free_;
}

FetchLimiter& feed_fetch_limiter() {
  // Never deleted, so a task still running at process exit can release into it.
  static auto* l = new FetchLimiter(2);
  return *l;
}

asio::awaitable<Result> device_mirvane_call(const std::string& device, std::string method,
                                            codec::Value params) {
  auto client = agent_bridge_client(device, "mirvane");
  auto reply = co_await service_client_request(client, std::move(method), std::move(params));
  if (!reply.ok()) co_return base::Error(reply.error().full());
  co_return reply;
}

FeedPeer feed_peer_default() {
  FeedPeer p;
  p.call = [](const std::string& device, std::string method,
              codec::Value params) -> asio::awaitable<Result> {
    auto r = co_await device_mirvane_call(device, std::move(method), std::move(params));
    co_return r;
  };
  p.reachable = [](const std::string& device) { return remote_device_reachable(device); };
  p.send = [](HubMessage m) { sync_hub_send(std::move(m)); };
  p.sleep = [](std::chrono::milliseconds d) -> asio::awaitable<void> {
    co_await runtime_sleep(d);
  };
  return p;
}

// Works from a copy of the queue, since entries may change while a call is under way; a patch
// queued after the copy waits for the next run.
asio::awaitable<void> send_pending_patches(FeedPeer peer, RemoteFeedState& state,
                                           std::string device) {
  std::vector<std::pair<DeviceThread, codec::Value>> todo;
  {
    std::lock_guard lock(state.mu);
    for (const auto& [key, params] : state.data.pending_patches)
      if (key.first == device) todo.emplace_back(key, params);
  }
  for (auto& [key, params] : todo) {
    codec::Value sent = params;
    auto reply = co_await peer.call(device, "threads.patch", std::move(sent));
    if (!reply.ok()) continue;  // stays queued for the next try
    // An edit queued during the call has replaced the entry, so it is erased only when it still
    // equals what was sent. Title "first" acknowledged after "second" was queued leaves "second"
    // in place.
    std::lock_guard lock(state.mu);
    auto it = state.data.pending_patches.find(key);
    if (it != state.data.pending_patches.end() && it->second == params)
      state.data.pending_patches.erase(it);
  }
}

asio::awaitable<void> follow_remote_changes(FeedPeer peer, RemoteFeedState& state,
                                            std::string device) {
  std::string epoch;
  std::uint64_t cursor = 0;
  std::uint32_t failures = 0;
  // The last failure written to the log: each new reason is written once,
  // and the return once the feed answers again.
  std::string logged;
  for (;;) {
    // The loop's only return. Clearing `followed` is what lets a later request start a new loop
    // for this device.
    if (!peer.reachable(device)) {
      {
        std::lock_guard lock(state.mu);
        state.data.followed.erase(device);
        state.data.connected.erase(device);
      }
      peer.send(device_message(device, HubMessage::DeviceThreads::DeviceChanged{}));
      co_return;
    }
    co_await send_pending_patches(peer, state, device);
    codec::Value params = codec::Value::object();
    params.set("epoch", codec::Value(epoch));
    params.set("cursor", codec::Value(cursor));
    auto reply = co_await peer.call(device, "threads.changes", std::move(params));
    base::Result<Changes> changes =
        reply.ok() ? codec::from_value<Changes>(std::move(*reply))
                   : base::Result<Changes>(std::move(reply).error());
    if (changes.ok()) {
      failures = 0;
      if (!logged.empty()) base::diag("the live feed of a device answers again", {{"device", device}});
      logged.clear();
      {
        std::lock_guard lock(state.mu);
        state.data.outdated.erase(device);
        state.data.connected.insert(device);
      }
      epoch = changes->epoch;
      cursor = changes->cursor;
      for (auto& u : changes->updates)
        peer.send(device_message(device, HubMessage::DeviceThreads::Updated{std::move(u)}));
      if (changes->reset)
        peer.send(device_message(
            device, HubMessage::DeviceThreads::ListedThreads{std::move(changes->listed)}));
      // No sleep after a good reply: the pace is set by how long the call takes to answer.
      continue;
    }
    const std::string text = changes.error().full();
    if (text != logged) {
      base::diag_warn("the live feed of a device failed; it is asked again", {{"device", device}, {"error", text}});
      logged = text;
    }
    // The device answers but doesn't know the method. Epoch, cursor and `failures` stay as they
    // are, so the poll after the wait goes on from the same point.
    if (text.find("unknown method") != std::string::npos) {
      {
        std::lock_guard lock(state.mu);
        state.data.connected.erase(device);
        state.data.outdated.insert(device);
      }
      peer.send(device_message(device, HubMessage::DeviceThreads::DeviceChanged{}));
      co_await peer.sleep(std::chrono::milliseconds(kOutdatedRetry));
      continue;
    }
    // Only ids with this prefix lose the connected mark on an ordinary failure; others keep it
    // until unreachable or outdated. `was` limits the message to the failure that removed the
    // mark.
    if (device.rfind("ssh:", 0) == 0) {
      bool was = false;
      {
        std::lock_guard lock(state.mu);
        was = state.data.connected.erase(device) > 0;
      }
      if (was) peer.send(device_message(device, HubMessage::DeviceThreads::DeviceChanged{}));
    }
    // An empty epoch and cursor 0 make the next poll start over. The waits grow by 1 s per failure
    // and stay at 10 s from the tenth, until a good reply resets the count.
    epoch.clear();
    cursor = 0;
    failures += 1;
    co_await peer.sleep(std::chrono::seconds(std::min<std::uint32_t>(failures, 10)));
  }
}

asio::awaitable<void> fetch_thread_chunks(FeedPeer peer, RemoteFeedState& state,
                                          FetchLimiter& limiter, std::string device,
                                          std::uint64_t id) {
  // Set before the wait for a permit, so a task dropped in the queue still clears its pair. At the
  // end the permit is released first, then the pair goes.
  FetchGuard guard{state, {device, id}};
  co_await limiter.acquire();
  PermitGuard permit{limiter};
  for (int n = 1; n <= kFetchAttempts; ++n) {
    if (!peer.reachable(device)) {
      peer.send(device_message(device,
                               HubMessage::DeviceThreads::FetchFailed{id, "device is offline"}));
      co_return;
    }
    auto got = co_await fetch_attempt(peer, device, id);
    if (got.ok()) {
      Update u = *got ? std::move(**got) : Update::gone(id);
      peer.send(device_message(device, HubMessage::DeviceThreads::Updated{std::move(u)}));
      co_return;
    }
    const std::string text = got.error().full();
    base::diag_warn(fmt::format("fetch thread {} from {} failed (attempt {}/{}): {}", id, device, n,
                                kFetchAttempts, text));
    if (n < kFetchAttempts && peer.reachable(device)) {
      // Shifts of 0 to 3 give 1, 2, 4 and 8 s after attempts 1 to 4. After the fifth, or when the
      // device has gone, the failure is reported at once.
      co_await peer.sleep(std::chrono::seconds(1 << std::min(n - 1, 3)));
      continue;
    }
    peer.send(device_message(device, HubMessage::DeviceThreads::FetchFailed{id, text}));
    co_return;
  }
}

// Doesn't look at `followed`: two starts for one device run two loops, so the caller must mark it
// first. The task holds its own copy of `device`.
void feed_follow_start(const std::string& device) {
  asio::co_spawn(base::agent_runtime().executor(),
                 follow_remote_changes(feed_peer_default(), remote_feed_state(), device),
                 asio::detached);
}

void feed_fetch_start(const std::string& device, std::uint64_t id) {
  asio::co_spawn(base::agent_runtime().executor(),
                 fetch_thread_chunks(feed_peer_default(), remote_feed_state(),
                                     feed_fetch_limiter(), device, id),
                 asio::detached);
}

// May overlap with the follow loop's own sending; the later acknowledgement then finds the entry
// gone and erases nothing.
void feed_patch_start(const std::string& device) {
  asio::co_spawn(base::agent_runtime().executor(),
                 send_pending_patches(feed_peer_default(), remote_feed_state(), device),
                 asio::detached);
}

}  // namespace mirvane::core
