// Administration tools: thread admin, and the paired devices of this
// machine.
#include "device_cli/ssh_ops.h"
#include "device_cli/thread_ops.h"
#include "mcp/arms.h"
#include "mcp/tool_args.h"

#include <utility>

namespace mirvane::mcp {

namespace codec = base::codec;

base::Result<ToolOutput> arm_thread_admin(const ArmCall& call) {
  MIRVANE_TRY(action, arg_required_text(call.args, "action"));
  MIRVANE_TRY(id, arg_thread_id(call.args));
  if (action == "approve") {
    MIRVANE_TRY(request_id, arg_required_text(call.args, "request_id"));
    MIRVANE_TRY(decision, arg_required_text(call.args, "decision"));
    return pretty_output(core::thread_ops_approve(call.device, id, request_id, decision));
  }
  if (action == "configure") {
    core::ThreadSettings settings{arg_string(call.args, "model"), arg_string(call.args, "effort"),
                                  arg_string(call.args, "access"), arg_string(call.args, "title")};
    return pretty_output(core::thread_ops_configure(call.device, id, settings));
  }
  if (action == "delete") return pretty_output(core::thread_ops_delete(call.device, id));
  return base::make_error("unknown thread admin action `{}`", action);
}

base::Result<ToolOutput> arm_device_admin(const ArmCall& call) {
  MIRVANE_TRY(action, arg_required_text(call.args, "action"));
  // Always this machine's service: the schema has no device.
  return pretty_output(core::device_ops_admin(action, args_without(call.args, {"action"})));
}

}  // namespace mirvane::mcp
