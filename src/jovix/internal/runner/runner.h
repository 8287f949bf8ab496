// The account runner: every active IM account is polled by exactly one live
// gateway process ("pod"). Pods coordinate only through the database: each
// keeps a heartbeat row, each polled account a lease row naming its holder.
// On every tick the runner renews its leases, hands accounts back when it
// holds more than its fair share and takes free ones up to that share; for
// each account it holds it runs one poller (Telegram or WeChat) that turns
// incoming messages into queued events.
//
// Threads: the tick loop runs on the thread that calls `run` (store calls
// block it, never an I/O thread). All pollers are coroutines on one I/O
// thread whose long polls are curl transfers (base/http), so a thousand waiting
// polls cost no thread each; their store calls go to a small worker pool.
#pragma once

#include "base/result.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"
#include "base/http/client.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace jovix::telegram {
class Client;
struct Update;
}  // namespace jovix::telegram
namespace jovix::ilink {
class Client;
struct Credentials;
struct Message;
struct MediaInfo;
}  // namespace jovix::ilink
namespace jovix::event {
struct MediaRef;
struct Link;
}  // namespace jovix::event

namespace jovix::runner {

namespace base = mirvane::base;
using Duration = std::chrono::milliseconds;

struct Config {
  std::string pod;         // this process's pod id, also the lease holder
  Duration lease_ttl{0};   // 0: 30 s
  Duration tick{0};        // 0: lease_ttl / 3
  int64_t max_per_pod = 0; // 0: 1000
  Duration media_ttl{0};   // 0: 24 h
  std::string cdn_base_url;
  std::string ilink_base_url;
  std::string telegram_base_url;
  int64_t expired_after = 0;  // 0: 20 answers of -14 without a cursor
  Duration backoff{0};        // 0: 3 s
  Duration telegram_poll_timeout{0};  // 0 or less: 25 s
  // A poll that comes back without messages sooner than this waits out the
  // rest, so an upstream that answers at once cannot spin the loop.
  Duration min_poll{std::chrono::seconds(1)};
  // The pause after an iLink cursor rotation.
  Duration rotation_wait{std::chrono::seconds(5)};
};

// The wait after `failures` consecutive failures: `base` doubled
// failures - 1 times, 60 s once it reaches 60 s.
Duration backoff(Duration base, int64_t failures);

// How often a poller tries a message whose attachment cannot be fetched
// (backing off between tries) before it delivers the message with that
// attachment marked failed.
inline constexpr int64_t kAttachmentTries = 5;

// ceil(active / live pods) capped by max_per_pod; live pods below 1 count as 1.
int64_t fair_share(int64_t active, int64_t live_pods, int64_t max_per_pod);

class Runner {
 public:
  Runner(store::Store& st, const secret::Box& box, Config cfg);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Ticks until `ctx` stops, then releases every lease, removes this pod's
  // row and returns once every poller has ended. Call once.
  void run(std::stop_token ctx);
  // Ends the current wait of `run` so that its next tick comes at once
  // (a bot was just connected). Safe from any thread.
  void wake();
  // The ids of the accounts polled now, ascending.
  std::vector<std::string> running() const;

  const Config& config() const { return cfg_; }

  // One round of the loop (public for tests, which drive ticks by hand
  // after `start_io`).
  void tick(std::stop_token ctx);
  void start_io();
  // Stops every poller, releasing its lease, and removes this pod's row.
  // Once; `run` ends with it.
  void shutdown();

 private:
  struct Poller {
    std::string creds;  // as stored (sealed)
    int64_t started = 0;
    uint64_t order = 0;  // ties of `started` broken by start order
    std::stop_source stop;
    boost::asio::cancellation_signal signal;
    std::promise<void> done_promise;
    std::shared_future<void> done;
  };

  void start(std::stop_token ctx, const store::Account& account);
  void stop(const std::string& id, bool release);
  void release(const std::string& id);
  int64_t ttl_ms() const;

  boost::asio::awaitable<void> poll_task(std::shared_ptr<Poller> p, store::Account account,
                                         std::string plain);

  // Telegram.
  boost::asio::awaitable<void> poll_telegram(std::stop_token ctx, store::Account account,
                                             std::string token);
  // Queues the update's message. An attachment that cannot be fetched
  // fails the call (the batch is tried again later, nothing confirmed),
  // unless `last_try`: the message then goes out with that attachment
  // marked failed.
  boost::asio::awaitable<base::Status> handle_telegram(std::stop_token ctx,
                                                       const telegram::Client& client,
                                                       const store::Account& account,
                                                       const telegram::Update& update,
                                                       bool last_try);
  // The stored attachment; none when there is nothing to fetch; an error
  // when fetching or storing it failed.
  boost::asio::awaitable<base::Result<std::optional<event::MediaRef>>> save_telegram_media(
      std::stop_token ctx, const telegram::Client& client, const store::Account& account,
      std::string file_id, std::string kind, std::string file_name);
  base::Result<std::optional<event::Link>> claim_start_link(std::stop_token ctx,
                                                            const store::Account& account,
                                                            const std::string& chat_id,
                                                            const std::string& chat_type,
                                                            const std::string& text);
  // Marks the account expired, announces it and gives its lease up.
  boost::asio::awaitable<void> expire(std::stop_token ctx, store::Account& account);

  // WeChat.
  boost::asio::awaitable<void> poll_wechat(std::stop_token ctx, store::Account account,
                                           ilink::Credentials creds);
  // As handle_telegram, for one iLink message.
  boost::asio::awaitable<base::Status> handle_wechat(std::stop_token ctx,
                                                     const ilink::Client& client,
                                                     const store::Account& account,
                                                     const ilink::Credentials& creds,
                                                     const ilink::Message& msg, bool last_try);
  boost::asio::awaitable<base::Result<std::optional<event::MediaRef>>> save_wechat_media(
      std::stop_token ctx, const ilink::Client& client, const store::Account& account,
      const std::optional<ilink::MediaInfo>& media, std::string kind, std::string file_name);

  // Stores one attachment as media; the store's error on failure (logged).
  base::Result<event::MediaRef> store_media(std::stop_token ctx, const store::Account& account,
                                             std::string data, std::string kind,
                                             std::string file_name);

  // Waits `d`; false when the context ended first.
  boost::asio::awaitable<bool> pause(std::stop_token ctx, Duration d);

  // Runs blocking `f` on the worker pool and resumes on the caller's
  // executor. The call is not interrupted by cancellation (the store
  // watches the poller's stop token instead); the caller's next wait is.
  template <typename F>
  boost::asio::awaitable<std::invoke_result_t<F>> blocking(F f) {
    using T = std::invoke_result_t<F>;
    using Out = std::shared_ptr<std::optional<T>>;
    auto ex = co_await boost::asio::this_coro::executor;
    Out got = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(Out)>(
        [this, ex](auto handler, F fn) mutable {
          boost::asio::post(pool_, [h = std::move(handler), fn = std::move(fn), ex]() mutable {
            auto out = std::make_shared<std::optional<T>>(fn());
            boost::asio::post(ex, [h = std::move(h), out]() mutable { std::move(h)(out); });
          });
        },
        boost::asio::use_awaitable, std::move(f));
    co_return std::move(**got);
  }

  store::Store& st_;
  secret::Box box_;
  Config cfg_;

  boost::asio::io_context io_;
  boost::asio::thread_pool pool_{4};
  std::optional<mirvane::base::http::Client> http_;
  std::thread io_thread_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;

  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Poller>> running_;
  // The tick wait of `run`, ended early by `wake`.
  std::mutex wake_mu_;
  std::condition_variable_any wake_cv_;
  bool woken_ = false;
  uint64_t next_order_ = 0;
  std::atomic<bool> shut_down_{false};
};

}  // namespace jovix::runner
