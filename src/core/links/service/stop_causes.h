// The causes that end the service: the control command `shutdown`, a ready
// headless self-update, a deferred restart once the local work is done, and
// an interrupt or termination signal. The flags stay set once set; every
// function may be called from any thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace mirvane::core {

enum class StopCause { Signal, Shutdown, ServerUpdate, DeferredRestart };

// Wakes the waiters for `shutdown` (the control listener, after its reply).
void signal_shutdown();
// Sets the flag and wakes the waiters.
void signal_server_update();
void signal_deferred_restart();
bool server_update_ready();
bool deferred_restart_ready();
// Clears both flags, for a process that goes on after a service part that
// set one has ended (an updater started again over another store).
void stop_flags_clear();

// Catches SIGINT and SIGTERM on `ex` from now on (once per process, before
// the service starts its parts, so a signal during start-up still ends in an
// orderly stop).
void stop_signals_install(boost::asio::any_io_executor ex);
// Stops catching them (before the executor goes away).
void stop_signals_remove();

// Waits on `ex` until a cause is met: SIGINT or SIGTERM, shutdown, or one of
// the two flags (tested before waiting, so an earlier signal is not lost).
boost::asio::awaitable<StopCause> wait_for_stop_cause(boost::asio::any_io_executor ex);

}  // namespace mirvane::core
