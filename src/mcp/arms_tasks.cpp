// Scheduled tasks: each call is one `tasks.*` request, made for the
// server's thread when it has one.
#include "device_cli/task_ops.h"
#include "mcp/arms.h"
#include "mcp/tool_args.h"

namespace mirvane::mcp {

namespace codec = base::codec;

namespace {

// The arguments without `device`, with `thread` added when bound and not
// given.
codec::Value task_params(const ArmCall& call) {
  codec::Value p = args_without(call.args, {"device"});
  if (call.context.thread && !p.find("thread")) p.set("thread", *call.context.thread);
  return p;
}

}  // namespace

base::Result<ToolOutput> arm_list_tasks(const ArmCall& call) {
  return pretty_output(
      core::task_ops_list(call.device, call.context.thread, arg_flag(call.args, "all", false)));
}

base::Result<ToolOutput> arm_create_task(const ArmCall& call) {
  return pretty_output(core::task_ops_create(call.device, task_params(call)));
}

base::Result<ToolOutput> arm_update_task(const ArmCall& call) {
  return pretty_output(core::task_ops_update(call.device, task_params(call)));
}

base::Result<ToolOutput> arm_delete_task(const ArmCall& call) {
  MIRVANE_TRY(id, arg_required_text(call.args, "id"));
  return pretty_output(core::task_ops_delete(call.device, id, call.context.thread));
}

base::Result<ToolOutput> arm_run_task(const ArmCall& call) {
  MIRVANE_TRY(id, arg_required_text(call.args, "id"));
  return pretty_output(core::task_ops_run(call.device, id, call.context.thread));
}

}  // namespace mirvane::mcp
