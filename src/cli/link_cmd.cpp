#include "cli/link_cmd.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "base/runtime.h"
#include "cli/cli_output.h"
#include "cli/command_usage.h"
#include "core/links/control_socket/control_client.h"
#include "core/links/remote/relay_join.h"
#include "core/links/service/engine_lock.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdio>

namespace mirvane::cli {

namespace codec = base::codec;

namespace {

base::Result<std::string> join_through_service(const std::string& server, const std::string& code) {
  codec::Value params = codec::Value::object();
  params.set("server", codec::Value(server));
  params.set("code", codec::Value(code));
  MIRVANE_TRY(reply, core::local_service_call("devices.join", params));
  if (!reply.is_string()) return base::Error("invalid type: the service's answer is not a string, expected a string");
  return reply.as_string();
}

// Carries the result out of the coroutine (a Result has no empty state).
boost::asio::awaitable<std::optional<base::Result<std::string>>> join_task(std::string server,
                                                                          std::string code) {
  co_return co_await core::remote::relay_join(std::move(server), std::move(code),
                                              /*running_service=*/false);
}

base::Result<std::string> join_alone(const std::string& server, const std::string& code) {
  auto done = boost::asio::co_spawn(base::agent_runtime().executor(), join_task(server, code),
                                    boost::asio::use_future);
  auto r = done.get();
  if (!r) return base::Error("the agent runtime stopped");
  return std::move(*r);
}

}  // namespace

int link_command(const std::vector<std::string>& args) {
  if (args.size() != 3) {
    print_cli_error(usage_error("link", {}, "give a relay url and a pairing code"));
    return 1;
  }
  base::Result<std::string> message = base::Error("");
  if (auto lock = core::engine_lock_acquire(); lock.ok()) {
    message = join_alone(args[1], args[2]);
  } else {
    message = join_through_service(args[1], args[2]);
  }
  if (!message.ok()) {
    base::tell(message.error().full());
    return 1;
  }
  print_out(*message + "\n");
  return 0;
}

}  // namespace mirvane::cli
