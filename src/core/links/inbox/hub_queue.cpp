/*
 * Carries messages from any thread to one receiving coroutine through a deque guarded by a mutex.
 * Senders reach the installed queue through a process-wide slot, push under the queue's mutex and
 * wake the receiver by cancelling the timer it sleeps on. Locks are taken in one order, the sync
 * lock before a queue's own mutex. Dropping the slot's sender marks the queue as closed, and the
 * receiver sees the end only after the remaining items.
 */
#include "base/net/asio_names.h"
#include "core/links/inbox/hub_queue.h"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <mutex>

namespace mirvane::core {

struct HubQueueCore {
  std::mutex mu;
  std::deque<HubMessage> items;
  bool senders_gone = false;
  // The receiver's wait in progress: cancelling the timer wakes it.
  std::shared_ptr<asio::steady_timer> waiter;
  asio::any_io_executor waiter_ex;

  // Call with `mu` held. The cancel is posted because the timer belongs to the receiver's executor
  // and must not be touched from a sender's thread. The captured pointer keeps that timer alive,
  // and a late cancel hits only the old timer, not the one of a newer wait.
  void wake_locked() {
    if (waiter) asio::post(waiter_ex, [t = waiter] { t->cancel(); });
  }
};

namespace {

// The one sending end; dropping it closes the queue once drained.
struct HubQueueSender {
  std::shared_ptr<HubQueueCore> core;
  ~HubQueueSender() {
    std::lock_guard lock(core->mu);
    core->senders_gone = true;
    core->wake_locked();
  }
  void push(HubMessage m) {
    std::lock_guard lock(core->mu);
    core->items.push_back(std::move(m));
    core->wake_locked();
  }
};

// The sync module's hub slot, under the sync lock.
std::mutex& sync_lock() {
  // Never deleted, so threads still sending while statics are destroyed at exit find a live mutex.
  static std::mutex* m = new std::mutex;
  return *m;
}
std::shared_ptr<HubQueueSender>& hub_slot() {
  static auto* s = new std::shared_ptr<HubQueueSender>;
  return *s;
}

}  // namespace

HubQueueReceiver::~HubQueueReceiver() {
  // A moved-from receiver has no core.
  if (!core_) return;
  std::lock_guard lock(core_->mu);
  core_->waiter.reset();
}

asio::awaitable<std::optional<HubMessage>> HubQueueReceiver::recv(asio::any_io_executor ex) {
  for (;;) {
    std::shared_ptr<asio::steady_timer> timer;
    {
      // The emptiness check and the registering of the timer share one lock, so a push cannot slip
      // in between unnoticed. The block ends before the wait, as senders need the mutex.
      std::lock_guard lock(core_->mu);
      if (!core_->items.empty()) {
        HubMessage m = std::move(core_->items.front());
        core_->items.pop_front();
        co_return m;
      }
      if (core_->senders_gone) co_return std::nullopt;
      // This timer never expires by itself; only a cancel from a push or a closing sender ends the
      // wait.
      timer = std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max());
      core_->waiter = timer;
      core_->waiter_ex = ex;
    }
    boost::system::error_code ec;
    // The cancel arrives as an error, which would otherwise be thrown. Its value does not matter,
    // since the loop looks at the deque again.
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    std::lock_guard lock(core_->mu);
    core_->waiter.reset();
  }
}

std::optional<HubMessage> HubQueueReceiver::try_recv() {
  std::lock_guard lock(core_->mu);
  if (core_->items.empty()) return std::nullopt;
  HubMessage m = std::move(core_->items.front());
  core_->items.pop_front();
  return m;
}

HubQueueReceiver sync_hub_install() {
  auto core = std::make_shared<HubQueueCore>();
  auto sender = std::make_shared<HubQueueSender>();
  sender->core = core;
  std::shared_ptr<HubQueueSender> old;
  {
    std::lock_guard lock(sync_lock());
    old = std::exchange(hub_slot(), std::move(sender));
  }
  // `old` is released here, outside the sync lock; its queue closes once
  // its receiver has drained it.
  return HubQueueReceiver(std::move(core));
}

void sync_hub_uninstall() {
  // Declared before the lock so that it is destroyed after it: the sender's destructor then runs
  // with the sync lock already released.
  std::shared_ptr<HubQueueSender> old;
  std::lock_guard lock(sync_lock());
  old = std::move(hub_slot());
  hub_slot().reset();
}

void sync_hub_send(HubMessage message) {
  std::lock_guard lock(sync_lock());
  if (auto& s = hub_slot()) s->push(std::move(message));
}

bool sync_hub_request(std::string method, base::codec::Value params,
                      base::OneShotSender<HubReply> reply, HubCaller caller) {
  std::lock_guard lock(sync_lock());
  auto& s = hub_slot();
  if (!s) return false;
  HubMessage m;
  m.body = HubMessage::Request{std::move(method), std::move(params),
                               caller,
                               std::make_shared<base::OneShotSender<HubReply>>(std::move(reply))};
  s->push(std::move(m));
  return true;
}

}  // namespace mirvane::core
