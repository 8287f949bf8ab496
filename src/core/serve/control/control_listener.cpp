#include "core/serve/control/control_listener.h"

#include "base/diag.h"
#include "base/net/asio_names.h"
#include "core/serve/control/command_handler.h"
#include "core/serve/control/command_table.h"
#include "core/serve/control/control_caller.h"
#include "core/links/control_socket/local_listener.h"
#include "core/links/control_socket/own_listener.h"
#include "core/links/control_socket/thread_endpoints.h"
#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "core/model/rt.h"
#include "core/links/service/stop_causes.h"

#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <mutex>

namespace mirvane::core {

namespace {

std::filesystem::path cli_json_path() { return app_home_dir() / "cli.json"; }

}  // namespace

asio::awaitable<LocalReply> control_serve_known(ControlRequest req, HubCaller caller) {
  const CommandRow* row = command_row(req.cmd);
  if (!row) co_return LocalReply{false, "unknown service request", {}};
  // What is never a thread's is refused to an agent thread and to a
  // request that names one: so only the user stops the service.
  if (caller.thread && row->threads == ThreadCommand::never) {
    if (row->route == CommandRoute::shutdown)
      co_return LocalReply{false, i18n_translate_owned("an agent thread cannot stop the Mirvane service"), {}};
    co_return LocalReply{false, fmt::format("`{}` is not open to agent threads", req.cmd), {}};
  }
  // The shutdown is signalled only after its reply has been written.
  if (row->route == CommandRoute::shutdown) co_return LocalReply{true, "", [] { signal_shutdown(); }};
  // Every `desktop` and `call` answer is the compact JSON its readers parse.
  const bool json = row->route == CommandRoute::desktop || row->route == CommandRoute::call;
  auto done = co_await handle_command(*row, std::move(req), std::move(caller));
  if (!done.ok()) co_return LocalReply{false, done.error().full(), {}};
  co_return LocalReply{true, std::move(done).value(), {}, json};
}

namespace {

asio::awaitable<LocalReply> serve_control(ControlRequest req, LocalPeer peer) {
  // Every command, `shutdown` too, is judged once the caller is known.
  auto job = rt_spawn([peer, claim = req.thread] { return control_caller(*peer, claim); });
  auto found = co_await job.async_wait(asio::use_awaitable);
  if (!found || !found->ok()) co_return LocalReply{false, i18n_translate_owned("the caller could not be identified"), {}};
  co_return co_await control_serve_known(std::move(req), std::move(*found).value());
}

}  // namespace

void control_listener_start() {
  auto opened = local_listener_open(cli_json_path(), serve_control);
  if (!opened.ok()) {
    base::diag(fmt::format("the device command is unavailable: {:#}", opened.error()));
    return;
  }
  own_listener_set(std::move(opened).value(), control_serve_known);
}

void control_listener_stop() {
  std::optional<LocalListener> l = own_listener_take();
  if (l) local_listener_close(*l, cli_json_path());
  thread_endpoints_close();
}

}  // namespace mirvane::core
