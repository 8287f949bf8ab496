#include "device_cli/service_call.h"

#include "core/links/control_socket/control_client.h"

namespace mirvane::core {

namespace codec = base::codec;

base::Result<codec::Value> device_call(const TargetDevice& device, std::string_view method,
                                       const codec::Value& params) {
  // As the thread the process acts for (MIRVANE_THREAD), so the service's
  // caller rule sees who asks.
  return device_rpc_call(device, method, params, caller_thread());
}

codec::Value json_object(std::initializer_list<std::pair<std::string_view, codec::Value>> members) {
  codec::Value v = codec::Value::object();
  for (const auto& [k, val] : members) v.set(std::string(k), val);
  return v;
}

}  // namespace mirvane::core
