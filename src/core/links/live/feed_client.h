// The feed client: the tasks that mirror other devices' threads.
//   follow: polls a device's `threads.changes` and hands every update to
//     the hub; sends queued edits before each poll.
//   fetch: pulls one transcript with `threads.fetch` in chunks of at most
//     262,144 bytes, checks offset, progress, length and fingerprint, and
//     hands the joined transcript to the hub. At most two run at once; an
//     attempt that fails is retried after 1, 2, 4 and 8 s, five attempts in
//     all, while the device stays reachable.
//   patch: sends the queued `threads.patch` params of a device once.
// All run detached on the runtime and never hold the state lock across a
// wait.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/inbox/hub_queue.h"
#include "core/links/live/remote_feed.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace mirvane::core {

inline constexpr int kFetchAttempts = 5;
inline constexpr std::chrono::seconds kOutdatedRetry{60};

// What the tasks use of the world; tests give their own.
struct FeedPeer {
  // One method call on the device's service.
  std::function<boost::asio::awaitable<base::Result<base::codec::Value>>(
      const std::string& device, std::string method, base::codec::Value params)>
      call;
  std::function<bool(const std::string& device)> reachable;
  std::function<void(HubMessage)> send;
  std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)> sleep;
};

// The real peer: calls through the device's `mirvane` client, reports to
// the hub queue, sleeps on the runtime.
FeedPeer feed_peer_default();

// One method call on another device's `mirvane` service; an error comes
// back as its messages joined with ": ".
boost::asio::awaitable<base::Result<base::codec::Value>> device_mirvane_call(
    const std::string& device, std::string method, base::codec::Value params);

// A counting semaphore whose waiters are tasks.
class FetchLimiter {
 public:
  explicit FetchLimiter(int permits) : free_(permits) {}
  boost::asio::awaitable<void> acquire();
  void release();

 private:
  struct Waiter;
  std::mutex mu_;
  int free_;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};
// This process's limiter, two permits.
FetchLimiter& feed_fetch_limiter();

// Task bodies.
boost::asio::awaitable<void> send_pending_patches(FeedPeer peer, RemoteFeedState& state,
                                                  std::string device);
boost::asio::awaitable<void> follow_remote_changes(FeedPeer peer, RemoteFeedState& state,
                                                   std::string device);
// Holds a permit of `limiter` from start to end and clears the pair from
// `pending_fetches` when it ends.
boost::asio::awaitable<void> fetch_thread_chunks(FeedPeer peer, RemoteFeedState& state,
                                                 FetchLimiter& limiter, std::string device,
                                                 std::uint64_t id);

// Detached starts on this process's state and peer.
void feed_follow_start(const std::string& device);
void feed_fetch_start(const std::string& device, std::uint64_t id);
void feed_patch_start(const std::string& device);

}  // namespace mirvane::core
