/*
 * Turns each question about agents or usage into one named service call and hands back its result
 * untouched. The two calls about a single agent share `agent_params`, while the usage call first
 * builds its agent list from this computer's settings. Those settings are read anew on each call,
 * so a change counts from the next request.
 */
#include "device_cli/agent_ops.h"

#include "core/links/agent_calls/device_agents.h"
#include "core/model/db/settings_keys.h"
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

base::Result<codec::Value> usage_ops_snapshot(const Device& device, bool force, bool fold) {
  // The device's enabled agents, as the desktop's usage panel asks: the
  // service fetches live limits only for the agents it is given.
  const Prefs prefs = db_read_enabled_agents_read_only();
  codec::Value agents = codec::Value::array();
  for (const auto& a : enabled_agents_for_device(prefs, device)) agents.push_back(codec::Value(a));
  codec::Value p = codec::Value::object();
  p.set("enabled_agents", std::move(agents));
  p.set("force", codec::Value(force));
  // The key is left out rather than sent as false, so an unfolded request carries only
  // `enabled_agents` and `force`.
  if (fold) p.set("fold", codec::Value(true));
  return device_call(device, "usage.snapshot", p);
}

}  // namespace mirvane::core
