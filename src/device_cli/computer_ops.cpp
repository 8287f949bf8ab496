/*
 * Builds params for the computer requests and sends them through device_call, returning its result
 * as is. The two params builders hold the session default, and the senders add only the method
 * name and the device.
 */
#include "device_cli/computer_ops.h"

#include "device_cli/service_call.h"

namespace mirvane::core {

namespace codec = base::codec;

// The four keys are set on every call, so include_images is sent even when false. A present but
// empty session stays "", since value_or replaces only an absent one.
codec::Value computer_call_params(const std::string& action, codec::Value args, const Session& session,
                                  bool include_images) {
  codec::Value p = codec::Value::object();
  p.set("action", codec::Value(action));
  p.set("args", std::move(args));
  p.set("session", codec::Value(session.value_or("default")));
  p.set("include_images", codec::Value(include_images));
  return p;
}

// Stop and reset share this object, and its default must match the one in computer_call_params so
// that they address the same session as a call without one.
codec::Value session_params(const Session& session) {
  codec::Value p = codec::Value::object();
  p.set("session", codec::Value(session.value_or("default")));
  return p;
}

base::Result<codec::Value> computer_ops_call(const std::optional<std::string>& device, const std::string& action,
                                             codec::Value args, const Session& session, bool include_images) {
  return device_call(device, "computer.call",
                     computer_call_params(action, std::move(args), session, include_images));
}

base::Result<codec::Value> computer_ops_permissions(const std::optional<std::string>& device, bool request) {
  codec::Value p = codec::Value::object();
  p.set("request", codec::Value(request));
  return device_call(device, "computer.permissions", p);
}

base::Result<codec::Value> computer_ops_stop(const std::optional<std::string>& device, const Session& session) {
  return device_call(device, "computer.stop", session_params(session));
}

base::Result<codec::Value> computer_ops_reset(const std::optional<std::string>& device, const Session& session) {
  return device_call(device, "computer.reset", session_params(session));
}

}  // namespace mirvane::core
