#include "zorbel/daemon/background_tasks.h"

#include "zorbel/daemon/log_line.h"
#include "zorbel/brand.h"
#include "zorbel/calls/home_files.h"
#include "zorbel/daemon/neighbours.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

namespace zorbel {

namespace asio = boost::asio;

asio::awaitable<void> daemon_maintenance_task(std::shared_ptr<DaemonState> state,
                                              std::chrono::milliseconds period) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto due = std::chrono::steady_clock::now();
  for (;;) {
    timer.expires_at(due);
    co_await timer.async_wait(asio::use_awaitable);
    co_await daemon_sessions_sweep(*state, false);
    daemon_executions_expire(*state);
    // A sweep that ran past the next tick delays it: the next run comes a
    // whole period after this one ended.
    due += period;
    if (const auto now = std::chrono::steady_clock::now(); due < now) due = now + period;
  }
}

asio::awaitable<void> daemon_parent_watch(std::shared_ptr<DaemonState> state, uint32_t parent_pid,
                                          std::chrono::milliseconds period) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_after(period);
    co_await timer.async_wait(asio::use_awaitable);
    if (process_is_running(parent_pid)) continue;
    daemon_log_line(fmt::format("{}: parent process {} exited; shutting down",
                                    zorbel_brand().display_name, parent_pid));
    state->shutdown.fire();
    co_return;
  }
}

asio::awaitable<void> daemon_shutdown_wait(std::shared_ptr<DaemonState> state) {
  co_await state->shutdown.wait();
  co_await daemon_executions_shutdown(*state);
}

}  // namespace zorbel
