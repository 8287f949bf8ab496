/*
 * Validates a request to open a backend service and answers with a WebSocket address for the one
 * service it can start, or with an error for the others.
 */
#include "core/control/backend_open.h"

#include "core/control/local_call.h"
#include "core/serve/daemon_slot.h"

#include <fmt/format.h>

namespace mirvane::core {

std::string backend_open_service(const base::codec::Value& params) {
  const auto* s = params.is_object() ? params.find("service") : nullptr;
  return s && s->is_string() ? s->as_string() : std::string();
}

base::Result<base::codec::Value> backend_open(const base::codec::Value& params) {
  const auto* service = params.is_object() ? params.find("service") : nullptr;
  if (!service || !service->is_string()) return base::make_error("a service is required");
  const std::string& name = service->as_string();
  if (name != "zorbel" && name != "mirvane" && name != "mirvane.pty" && name != "mirvane.browser")
    return base::make_error("unknown Mirvane service");
  // A machine that is absent or not a string is ignored, and the request is taken as one for this
  // device.
  const auto* machine = params.find("machine");
  if (machine && machine->is_string())
    return base::Error(method_not_available(fmt::format("backend.open on {}", machine->as_string())));
  if (name == "zorbel") {
    // A failed daemon start returns its error from here, so the address is built only from a real
    // port and token.
    MIRVANE_TRY(ep, service_daemon_start());
    return base::codec::Value(fmt::format("ws://127.0.0.1:{}/ws?token={}", ep.port, ep.token));
  }
  return base::Error(method_not_available(fmt::format("backend.open of {}", name)));
}

}  // namespace mirvane::core
