#include "device_cli/agent_ops.h"

#include "device_cli/service_call.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

codec::Value agent_params(const std::string& agent) {
  codec::Value p = codec::Value::object();
  p.set("agent", codec::Value(agent));
  return p;
}

}  // namespace

base::Result<codec::Value> agent_ops_list(const Device& device) {
  return device_call(device, "agents.list", codec::Value::object());
}

base::Result<codec::Value> agent_ops_models(const Device& device, const std::string& agent) {
  return device_call(device, "agents.models", agent_params(agent));
}

base::Result<codec::Value> agent_ops_test(const Device& device, const std::string& agent) {
  return device_call(device, "agents.test", agent_params(agent));
}

base::Result<codec::Value> usage_ops_snapshot(const Device& device, bool force) {
  codec::Value p = codec::Value::object();
  p.set("enabled_agents", codec::Value::array());
  p.set("force", codec::Value(force));
  return device_call(device, "usage.snapshot", p);
}

}  // namespace mirvane::core
