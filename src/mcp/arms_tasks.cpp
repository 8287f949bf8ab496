// Scheduled tasks: each call is one `tasks.*` request, made for the
// server's thread when it has one.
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

base::Result<ToolOutput> by_id(const ArmCall& call, std::string_view method) {
  MIRVANE_TRY(id, arg_required_text(call.args, "id"));
  codec::Value p = codec::Value::object();
  p.set("id", std::move(id));
  if (call.context.thread) p.set("thread", *call.context.thread);
  return pretty_output(call.services.rpc(call.device, method, p));
}

}  // namespace

base::Result<ToolOutput> arm_list_tasks(const ArmCall& call) {
  codec::Value p = codec::Value::object();
  p.set("all", arg_flag(call.args, "all", false));
  if (call.context.thread) p.set("thread", *call.context.thread);
  return pretty_output(call.services.rpc(call.device, "tasks.list", p));
}

base::Result<ToolOutput> arm_create_task(const ArmCall& call) {
  return pretty_output(call.services.rpc(call.device, "tasks.create", task_params(call)));
}

base::Result<ToolOutput> arm_update_task(const ArmCall& call) {
  return pretty_output(call.services.rpc(call.device, "tasks.update", task_params(call)));
}

base::Result<ToolOutput> arm_delete_task(const ArmCall& call) { return by_id(call, "tasks.delete"); }
base::Result<ToolOutput> arm_run_task(const ArmCall& call) { return by_id(call, "tasks.run"); }

}  // namespace mirvane::mcp
