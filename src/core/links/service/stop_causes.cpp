#include "base/net/asio_names.h"
#include "core/links/service/stop_causes.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace mirvane::core {

namespace {

std::atomic<bool> g_signal{false};
std::atomic<bool> g_shutdown{false};
std::atomic<bool> g_update{false};
std::atomic<bool> g_restart{false};

struct Waiter {
  std::shared_ptr<asio::steady_timer> timer;
  asio::any_io_executor ex;
};

std::mutex& waiters_mu() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<Waiter>& waiters() {
  static auto* w = new std::vector<Waiter>;
  return *w;
}

void wake_all() {
  std::lock_guard lock(waiters_mu());
  for (auto& w : waiters()) asio::post(w.ex, [t = w.timer] { t->cancel(); });
}

}  // namespace

void signal_shutdown() {
  g_shutdown.store(true);
  wake_all();
}
void signal_server_update() {
  g_update.store(true);
  wake_all();
}
void signal_deferred_restart() {
  g_restart.store(true);
  wake_all();
}
bool server_update_ready() { return g_update.load(); }
bool deferred_restart_ready() { return g_restart.load(); }
void stop_flags_clear() {
  g_update.store(false);
  g_restart.store(false);
}

namespace {
std::shared_ptr<asio::signal_set>& signals_slot() {
  static auto* s = new std::shared_ptr<asio::signal_set>;
  return *s;
}
}  // namespace

void stop_signals_install(asio::any_io_executor ex) {
  auto signals = std::make_shared<asio::signal_set>(ex);
  boost::system::error_code ignored;
  // When a handler cannot be installed that cause never fires; the others
  // still do.
  signals->add(SIGINT, ignored);
  signals->add(SIGTERM, ignored);
  signals->async_wait([](const boost::system::error_code& ec, int) {
    if (ec) return;
    g_signal.store(true);
    wake_all();
  });
  signals_slot() = std::move(signals);
}

void stop_signals_remove() {
  if (auto s = std::move(signals_slot())) {
    boost::system::error_code ignored;
    s->cancel(ignored);
  }
}

asio::awaitable<StopCause> wait_for_stop_cause(asio::any_io_executor ex) {
  auto timer = std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max());
  {
    std::lock_guard lock(waiters_mu());
    waiters().push_back({timer, ex});
  }
  // The registration goes with the wait, also when the wait is dropped
  // with its loop.
  struct Unregister {
    std::shared_ptr<asio::steady_timer> timer;
    ~Unregister() {
      std::lock_guard lock(waiters_mu());
      auto& w = waiters();
      w.erase(std::remove_if(w.begin(), w.end(), [&](const Waiter& x) { return x.timer == timer; }),
              w.end());
    }
  } unregister{timer};
  // The causes are tested in a rotation from a random start, so none is
  // favoured when several are met at once.
  std::minstd_rand rng(std::random_device{}());
  StopCause cause = StopCause::Shutdown;
  for (;;) {
    const int start = static_cast<int>(rng() % 4);
    bool met = false;
    for (int i = 0; i < 4 && !met; ++i) {
      switch ((start + i) % 4) {
        case 0: met = g_signal.load(); cause = StopCause::Signal; break;
        case 1: met = g_shutdown.load(); cause = StopCause::Shutdown; break;
        case 2: met = g_update.load(); cause = StopCause::ServerUpdate; break;
        case 3: met = g_restart.load(); cause = StopCause::DeferredRestart; break;
      }
    }
    if (met) break;
    boost::system::error_code ec;
    timer->expires_at(asio::steady_timer::time_point::max());
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  co_return cause;
}

}  // namespace mirvane::core
