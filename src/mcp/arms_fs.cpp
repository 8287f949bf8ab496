// `mirvane_fs`: the action picks an `fs.*` method; the other arguments are
// its params.
#include "device_cli/fs_ops_call.h"
#include "mcp/arms.h"
#include "mcp/tool_args.h"

#include <filesystem>

namespace mirvane::mcp {

base::Result<ToolOutput> arm_fs(const ArmCall& call) {
  MIRVANE_TRY(action, arg_required_text(call.args, "action"));
  // On this machine a relative path means the server's own folder (the
  // agent's), not the service's.
  std::error_code ec;
  auto here = std::filesystem::current_path(ec);
  return pretty_output(core::fs_ops_call(call.device, action,
                                         args_without(call.args, {"action", "device"}),
                                         call.context.thread, here));
}

}  // namespace mirvane::mcp
