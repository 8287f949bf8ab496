// The services of a running server: requests go to this machine's
// background service over its local control channel, naming the thread the
// server acts for so that the service judges them as that thread's.
#include "base/codec/codec.h"
#include "core/links/connectors/pelluro_config.h"
#include "core/links/control_socket/control_client.h"
#include "mcp/initialize.h"
#include "mcp/services.h"

namespace mirvane::mcp {

namespace codec = base::codec;

Services control_services(std::optional<uint64_t> thread) {
  Services s;
  s.rpc = [thread](const Device& device, std::string_view method,
                   const codec::Value& params) -> base::Result<codec::Value> {
    return core::device_rpc_call(device, method, params, thread);
  };
  s.devices_text = [thread]() -> base::Result<std::string> { return core::devices_text(thread); };
  s.connectors_enabled = core::pelluro::pelluro_connectors_enabled;
  s.timezone = local_timezone_or_utc;
  return s;
}

}  // namespace mirvane::mcp
