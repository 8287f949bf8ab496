#include "mcp/server.h"

#include "mcp/call_context.h"
#include "mcp/message_loop.h"
#include "mcp/services.h"

#include <csignal>
#include <cstdlib>

namespace mirvane::mcp {

int run_mcp_server(const std::vector<std::string>& args) {
  // A reader that goes away shows as a failed write, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  CallContext c = call_context_from(args, [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  });
  Services services = control_services(c.thread);
  run_message_loop(c, services, 0, 1);
  return 0;
}

}  // namespace mirvane::mcp
