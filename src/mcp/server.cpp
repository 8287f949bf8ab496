#include "mcp/server.h"

#include "mcp/call_context.h"
#include "mcp/message_loop.h"
#include "mcp/services.h"
#include "platform/process.h"

#include <csignal>

namespace mirvane::mcp {

int run_mcp_server(const std::vector<std::string>& args) {
  // A reader that goes away shows as a failed write, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  CallContext c = call_context_from(args, [](const char* name) { return platform::get_env(name); });
  // The operations shared with the command line name the caller from the
  // environment: it must tell the thread this server acts for.
  if (c.thread) platform::set_env("MIRVANE_THREAD", std::to_string(*c.thread));
  else platform::unset_env("MIRVANE_THREAD");
  Services services = control_services(c.thread);
  run_message_loop(c, services, 0, 1);
  return 0;
}

}  // namespace mirvane::mcp
