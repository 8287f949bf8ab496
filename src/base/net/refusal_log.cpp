/*
 * Condenses refused connections into a few log lines by keeping one streak per source. refused
 * opens or extends a streak, while a timer coroutine sweeps them, telling the counts and ending
 * the quiet ones, until a sweep leaves none. mu_ guards the streaks and is held while log_ runs,
 * so log_ must not call back into the same object.
 */
#include "base/net/refusal_log.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>

namespace mirvane::base::net {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

std::shared_ptr<RefusalLog> RefusalLog::make(asio::any_io_executor ex, std::string name,
                                             std::function<void(std::string_view)> log, RefusalTiming timing) {
  return std::shared_ptr<RefusalLog>(new RefusalLog(std::move(ex), std::move(name), std::move(log), timing));
}

RefusalLog::RefusalLog(asio::any_io_executor ex, std::string name, std::function<void(std::string_view)> log,
                       RefusalTiming timing)
    : ex_(std::move(ex)), name_(std::move(name)), log_(std::move(log)), timing_(timing) {}

// last_report moves on even when there is nothing to tell, so the next summary is a full period
// away.
void RefusalLog::summary(const std::string& source, Streak& streak, Clock::time_point now) {
  if (streak.unreported > 0)
    log_(fmt::format("{}: {} more refused from {}", name_, streak.unreported, source));
  streak.unreported = 0;
  streak.last_report = now;
}

void RefusalLog::refused(std::string_view source) {
  const std::string from = source.empty() ? std::string("local") : std::string(source);
  const auto now = Clock::now();
  std::lock_guard lock(mu_);
  if (closed_) return;
  auto [it, fresh] = streaks_.try_emplace(from);
  Streak& streak = it->second;
  streak.last_refusal = now;
  if (fresh) {
    streak.last_report = now;
    log_(fmt::format("{}: refused a connection from {}", name_, from));
  } else {
    ++streak.unreported;
    if (now - streak.last_report >= timing_.summary_every) summary(from, streak, now);
  }
  if (!timer_running_) start_timer();
}

bool RefusalLog::sweep(Clock::time_point now) {
  for (auto it = streaks_.begin(); it != streaks_.end();) {
    if (closed_ || now - it->second.last_refusal >= timing_.quiet) {
      summary(it->first, it->second, now);
      it = streaks_.erase(it);
      continue;
    }
    if (now - it->second.last_report >= timing_.summary_every) summary(it->first, it->second, now);
    ++it;
  }
  return !streaks_.empty();
}

void RefusalLog::close() {
  std::lock_guard lock(mu_);
  // Set before the sweep, which then ends every streak whatever its age; the timer loop finds none
  // left at its next tick and stops.
  closed_ = true;
  (void)sweep(Clock::now());
}

asio::awaitable<void> RefusalLog::tick_loop(std::shared_ptr<RefusalLog> self, Clock::duration tick) {
  asio::steady_timer timer(self->ex_);
  for (;;) {
    timer.expires_after(tick);
    (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    // Taken after the wait and released at the end of each pass, so mu_ is not held while the
    // coroutine is suspended.
    std::lock_guard lock(self->mu_);
    if (!self->sweep(Clock::now())) {
      // Cleared under the lock that found no streaks, so the next refusal starts a new loop.
      self->timer_running_ = false;
      co_return;
    }
  }
}

// Called with mu_ held.
void RefusalLog::start_timer() {
  timer_running_ = true;
  // The default timings give 10 s / 4 = 2.5 s, so a streak's end is noticed roughly 10 to 12.5 s
  // after its last refusal. The lower bound keeps tiny timings from spinning.
  const auto tick = std::max<Clock::duration>(std::min(timing_.quiet, timing_.summary_every) / 4,
                                              std::chrono::milliseconds(10));
  asio::co_spawn(ex_, tick_loop(shared_from_this(), tick), asio::detached);
}

}  // namespace mirvane::base::net
