// Devices and threads: the device list, stopping a thread and the
// workspace list.
#include "core/device_cli/thread_ops.h"
#include "mcp/arms.h"
#include "mcp/tool_args.h"

namespace mirvane::mcp {

namespace codec = base::codec;

base::Result<ToolOutput> arm_list_devices(const ArmCall& call) {
  // Always this machine's own list, whatever `device` says.
  MIRVANE_TRY(text, call.services.devices_text());
  return ToolOutput{std::move(text), {}};
}

base::Result<ToolOutput> arm_stop_thread(const ArmCall& call) {
  MIRVANE_TRY(id, arg_thread_id(call.args));
  MIRVANE_TRY(reply, core::thread_ops_stop(call.device, id));
  (void)reply;
  return ToolOutput{"Stopped.", {}};
}

base::Result<ToolOutput> arm_list_workspaces(const ArmCall& call) {
  return pretty_output(call.services.rpc(call.device, "workspaces.list", codec::Value::object()));
}

}  // namespace mirvane::mcp
