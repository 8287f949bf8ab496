/*
 * Counts free permits under a mutex and lets coroutines wait for one with a time limit. A waiter
 * adds a bell, a channel with room for one ring, to the shared state; a returned permit rings them
 * all and the waiters compete through try_acquire. Permits share ownership of the state, so they
 * may outlive the budget object.
 */
#include "zorbel/session/process_budget.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <mutex>
#include <vector>

namespace zorbel {

namespace asio = boost::asio;
using Bell = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

struct ProcessBudget::State {
  std::mutex mu;
  std::size_t free = 0;
  std::vector<std::shared_ptr<Bell>> waiters;
};

ProcessBudget::ProcessBudget(std::size_t permits) : s_(std::make_shared<State>()) {
  s_->free = std::max<std::size_t>(permits, 1);
}

ProcessBudget::Permit& ProcessBudget::Permit::operator=(Permit&& o) noexcept {
  if (this != &o) {
    // The permit held so far goes back before the new one is taken over; otherwise its count would
    // be lost.
    release();
    s_ = std::move(o.s_);
  }
  return *this;
}

ProcessBudget::Permit::~Permit() { release(); }

void ProcessBudget::Permit::release() {
  if (!s_) return;
  // The last owner of the state may be this permit: it is let go only once
  // its lock is, never while its mutex is still held.
  const auto s = std::move(s_);
  std::lock_guard lock(s->mu);
  ++s->free;
  // A bell that already holds a ring refuses another, which does no harm, as one is enough to wake
  // its waiter.
  for (auto& w : s->waiters) w->try_send(boost::system::error_code{});
}

std::optional<ProcessBudget::Permit> ProcessBudget::try_acquire() {
  std::lock_guard lock(s_->mu);
  if (s_->free == 0) return std::nullopt;
  --s_->free;
  return Permit(s_);
}

std::size_t ProcessBudget::available() const {
  std::lock_guard lock(s_->mu);
  return s_->free;
}

asio::awaitable<std::optional<ProcessBudget::Permit>> ProcessBudget::acquire_for(
    std::chrono::steady_clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  auto bell = std::make_shared<Bell>(ex, 1);
  {
    std::lock_guard lock(s_->mu);
    // Registered before the first try, so a permit returned between a failed try and the wait
    // leaves a stored ring.
    s_->waiters.push_back(bell);
  }
  asio::steady_timer timer(ex, limit);
  std::optional<Permit> got;
  for (;;) {
    got = try_acquire();
    if (got) break;
    auto which = co_await (bell->async_receive(asio::as_tuple(asio::use_awaitable)) ||
                           timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    // Index 1 is the timer. One last try catches a permit returned just as time ran out.
    if (which.index() == 1) {
      got = try_acquire();
      break;
    }
  }
  {
    std::lock_guard lock(s_->mu);
    std::erase(s_->waiters, bell);
  }
  co_return got;
}

}  // namespace zorbel
