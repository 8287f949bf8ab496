#include "core/hub/runs/session_feed.h"

#include "base/net/asio_names.h"
#include "core/hub/runs/turn_driver.h"
#include "core/model/rt/local_task.h"

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <mutex>
#include <optional>

namespace mirvane::core {

struct SessionMailbox {
  std::mutex mu;
  std::deque<zorbel::EventEnvelope> events;
  std::optional<base::OneShotSender<base::Unit>> wake;
  bool closed = false;

  // Wakes a waiting reader, outside the lock.
  void notify(std::unique_lock<std::mutex>& lock) {
    auto w = std::exchange(wake, std::nullopt);
    lock.unlock();
    if (w) w->send(base::Unit{});
  }
  void close() {
    std::unique_lock lock(mu);
    closed = true;
    events.clear();
    notify(lock);
  }
};

namespace {

// Ends the hub task and the follower when the session's entry goes.
struct FeedGuard {
  FeedGuard(std::shared_ptr<SessionMailbox> b, LocalTask<base::Unit> t)
      : box(std::move(b)), task(std::move(t)) {}
  FeedGuard(const FeedGuard&) = delete;
  FeedGuard& operator=(const FeedGuard&) = delete;
  ~FeedGuard() { box->close(); }

  std::shared_ptr<SessionMailbox> box;
  LocalTask<base::Unit> task;
};

}  // namespace

SessionFeed::SessionFeed() : box_(std::make_shared<SessionMailbox>()) {}

SessionEventSender SessionFeed::follower() const {
  return [box = box_](const zorbel::EventEnvelope& env) {
    std::unique_lock lock(box->mu);
    if (box->closed) return false;
    box->events.push_back(env);
    box->notify(lock);
    return true;
  };
}

void SessionFeed::close() { box_->close(); }

std::shared_ptr<void> SessionFeed::start(const HubCtx& ctx, std::uint64_t thread) {
  auto task = rt_local_spawn(
      ctx, [box = box_, thread](HubCtx ctx) -> asio::awaitable<void> {
        for (;;) {
          std::deque<zorbel::EventEnvelope> batch;
          std::optional<base::OneShotReceiver<base::Unit>> wait;
          {
            std::lock_guard lock(box->mu);
            if (box->closed) co_return;
            batch.swap(box->events);
            if (batch.empty()) {
              auto [tx, rx] = base::make_oneshot<base::Unit>();
              box->wake.emplace(std::move(tx));
              wait.emplace(std::move(rx));
            }
          }
          if (wait) {
            auto woke = co_await wait->async_receive(asio::use_awaitable);
            (void)woke;
            continue;
          }
          for (auto& env : batch) {
            auto go_on = rt_local_ctx_update(
                ctx,
                [thread](HubActor& hub, const HubCtx& c, zorbel::EventEnvelope& e) {
                  return hub_deliver_session_event(hub, c, thread, e);
                },
                std::move(env));
            if (!go_on || !*go_on) {
              box->close();
              co_return;
            }
          }
        }
      });
  return std::make_shared<FeedGuard>(box_, std::move(task));
}

bool hub_deliver_session_event(HubActor& hub, const HubCtx& ctx, std::uint64_t thread,
                               const zorbel::EventEnvelope& envelope) {
  auto* it = hub_run_get(hub.state, thread, &ThreadRun::session);
  if (!it || it->session_id != envelope.session_id)
    return false;
  drive_turn(hub.state, ctx, thread, envelope.event);
  return true;
}

}  // namespace mirvane::core
