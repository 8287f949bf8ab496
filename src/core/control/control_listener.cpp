/*
 * Runs the service's local control listener and answers its requests. Starting opens the listener
 * with serve_control as handler and keeps the handle in one process-wide slot; stopping empties
 * the slot and closes the handle, and the endpoint query copies the socket out. The slot is
 * touched only under the mutex. serve_control handles shutdown itself, finds out where needed who
 * sent a request, and passes it to handle_command, whose result becomes the reply.
 */
#include "core/control/control_listener.h"

#include "base/diag.h"
#include "core/control/command_handler.h"
#include "core/control/control_caller.h"
#include "core/control/local_listener.h"
#include "core/paths.h"
#include "core/rt.h"
#include "core/serve/stop_causes.h"

#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <mutex>

namespace mirvane::core {

namespace asio = boost::asio;

namespace {

// The mutex and the slot it guards are allocated once and never deleted, so code running during
// static destruction can still use them.
std::mutex& mu() {
  static auto* m = new std::mutex;
  return *m;
}
std::optional<LocalListener>& running() {
  static auto* l = new std::optional<LocalListener>;
  return *l;
}

std::filesystem::path cli_json_path() { return app_home_dir() / "cli.json"; }

asio::awaitable<LocalReply> serve_control(ControlRequest req, uint16_t peer_port,
                                          uint16_t local_port) {
  if (req.cmd == "shutdown") {
    // The shutdown is signalled only after its reply has been written.
    co_return LocalReply{true, "", [] { signal_shutdown(); }};
  }
  HubCaller caller{req.thread, false};
  // The user's own commands that act on nothing skip the lookup.
  const bool harmless = req.cmd == "devices" || (req.cmd == "desktop" && req.method == "hello");
  if (!harmless && peer_port != 0) {
    auto job = rt_spawn([peer_port, local_port, claim = req.thread] {
      return control_caller(peer_port, local_port, claim);
    });
    // The outer optional is empty when the job gives no result, the inner one when control_caller
    // names nobody; both end in a refusal.
    auto found = co_await job.async_wait(asio::use_awaitable);
    // A caller that cannot be traced is never taken for the user.
    if (!found || !*found)
      co_return LocalReply{false, "the caller of this request cannot be identified", {}};
    caller = **found;
  }
  auto done = co_await handle_command(std::move(req), std::move(caller));
  if (!done.ok()) co_return LocalReply{false, done.error().full(), {}};
  co_return LocalReply{true, std::move(done).value(), {}};
}

}  // namespace

void control_listener_start() {
  auto opened = local_listener_open(cli_json_path(), serve_control);
  if (!opened.ok()) {
    base::diag(fmt::format("the device command is unavailable: {:#}", opened.error()));
    return;
  }
  std::lock_guard lock(mu());
  running() = std::move(opened).value();
}

void control_listener_stop() {
  std::optional<LocalListener> l;
  {
    std::lock_guard lock(mu());
    // Emptying the slot under the lock leaves a second stop nothing to close, and the close itself
    // runs after the lock is released.
    l = std::exchange(running(), std::nullopt);
  }
  if (l) local_listener_close(*l, cli_json_path());
}

std::optional<ControlSocket> control_listener_endpoint() {
  std::lock_guard lock(mu());
  if (!running()) return std::nullopt;
  return running()->socket;
}

}  // namespace mirvane::core
