/*
 * Forwards a call to the chosen device together with the calling thread, and builds JSON objects
 * from key and value pairs.
 */
#include "core/device_cli/service_call.h"

#include "base/codec/codec.h"
#include "core/control/control_client.h"

namespace mirvane::core {

namespace codec = base::codec;

base::Result<codec::Value> device_call(const TargetDevice& device, std::string_view method,
                                       const codec::Value& params) {
  return device_rpc_call(device, method, params, caller_thread());
}

codec::Value json_object(std::initializer_list<std::pair<std::string_view, codec::Value>> members) {
  codec::Value v = codec::Value::object();
  // Elements of an initializer list are const, so the values cannot be moved out of it.
  for (const auto& [k, val] : members) v.set(std::string(k), val);
  return v;
}

}  // namespace mirvane::core
