#include "core/device_cli/service_call.h"

#include "base/codec/codec.h"
#include "core/control/control_client.h"

#include <chrono>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// As long as the control client's own calls may take.
constexpr auto kCallLimit = std::chrono::seconds(130);

// A `call` request line that names the device to run it on.
base::Result<std::string> call_line_on(std::string_view token, std::string_view device,
                                       std::string_view method, const codec::Value& params) {
  codec::TextWriter w;
  w.begin_object();
  w.key("token");
  w.string(token);
  w.key("thread");
  w.null();
  w.key("cmd");
  w.string("call");
  w.key("device");
  w.string(device);
  w.key("method");
  w.string(method);
  w.key("params");
  w.value(params);
  w.end_object();
  if (w.error()) return base::Error(*w.error());
  return w.take() + "\n";
}

}  // namespace

base::Result<codec::Value> device_call(const TargetDevice& device, std::string_view method,
                                       const codec::Value& params) {
  if (!device) return device_rpc_call(method, params);
  MIRVANE_TRY(ep, control_endpoint_read());
  MIRVANE_TRY(line, call_line_on(ep.token, *device, method, params));
  MIRVANE_TRY(reply, control_exchange(ep, line, kCallLimit));
  if (!reply.ok) return base::Error(reply.text);
  return codec::parse_value(reply.text);
}

codec::Value json_object(std::initializer_list<std::pair<std::string_view, codec::Value>> members) {
  codec::Value v = codec::Value::object();
  for (const auto& [k, val] : members) v.set(std::string(k), val);
  return v;
}

}  // namespace mirvane::core
