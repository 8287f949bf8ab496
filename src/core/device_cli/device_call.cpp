/*
 * Makes a call directly when no device is given, and otherwise wraps it as one line of JSON for
 * the control endpoint and parses the reply's text.
 */
#include "core/device_cli/device_call.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "core/control/control_client.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// A relayed call may wait for a device's own long operations.
constexpr auto kDeviceCallLimit = std::chrono::seconds(630);

}  // namespace

base::Result<codec::Value> device_call(const std::optional<std::string>& device, std::string_view method,
                                       const codec::Value& params) {
  if (!device) return device_rpc_call(method, params);
  MIRVANE_TRY(ep, control_endpoint_read());
  codec::Value request = codec::Value::object();
  request.set("token", codec::Value(ep.token));
  request.set("thread", codec::Value());
  request.set("cmd", codec::Value("call"));
  request.set("device", codec::Value(*device));
  request.set("method", codec::Value(method));
  request.set("params", params);
  MIRVANE_TRY(line, codec::to_json(request));
  // The newline ends the request; JSON escapes line breaks inside strings, so the params cannot
  // end it early.
  line += '\n';
  MIRVANE_TRY(reply, control_exchange(ep, line, kDeviceCallLimit));
  // A failed reply carries its message as text, so it is handled before the JSON parse.
  if (!reply.ok) return base::Error(reply.text);
  return codec::parse_value(reply.text);
}

}  // namespace mirvane::core
