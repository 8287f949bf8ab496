// `mirvane_agents`: the device's agents, their models, a backend test and
// the usage snapshot.
#include "mcp/arms.h"
#include "mcp/tool_args.h"

namespace mirvane::mcp {

namespace codec = base::codec;

base::Result<ToolOutput> arm_agents(const ArmCall& call) {
  MIRVANE_TRY(action, arg_required_text(call.args, "action"));
  if (action == "list")
    return pretty_output(call.services.rpc(call.device, "agents.list", codec::Value::object()));
  if (action == "models" || action == "test") {
    MIRVANE_TRY(agent, arg_required_text(call.args, "agent"));
    codec::Value p = codec::Value::object();
    p.set("agent", std::move(agent));
    return pretty_output(call.services.rpc(call.device, "agents." + action, p));
  }
  if (action == "usage") {
    codec::Value p = codec::Value::object();
    p.set("enabled_agents", codec::Value::array());
    p.set("force", arg_flag(call.args, "force", false));
    return pretty_output(call.services.rpc(call.device, "usage.snapshot", p));
  }
  return base::make_error("unknown agents action `{}`", action);
}

}  // namespace mirvane::mcp
