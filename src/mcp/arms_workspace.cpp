// `mirvane_workspace`: workspaces and their project folders on a device.
#include "device_cli/workspace_ops.h"
#include "mcp/arms.h"
#include "mcp/tool_args.h"

namespace mirvane::mcp {

namespace codec = base::codec;

base::Result<ToolOutput> arm_workspace(const ArmCall& call) {
  MIRVANE_TRY(action, arg_required_text(call.args, "action"));
  const auto& rpc = call.services.rpc;
  if (action == "list") return pretty_output(rpc(call.device, "workspaces.list", codec::Value::object()));
  if (action == "create") {
    MIRVANE_TRY(title, arg_required_text(call.args, "title"));
    return pretty_output(core::workspace_ops_create(call.device, title));
  }
  if (action == "rename") {
    MIRVANE_TRY(id, arg_required_text(call.args, "id"));
    MIRVANE_TRY(title, arg_required_text(call.args, "title"));
    return pretty_output(core::workspace_ops_rename(call.device, id, title));
  }
  if (action == "delete") {
    MIRVANE_TRY(id, arg_required_text(call.args, "id"));
    return pretty_output(core::workspace_ops_delete(call.device, id));
  }
  if (action == "remove_project") {
    MIRVANE_TRY(path, arg_required_text(call.args, "path"));
    return pretty_output(core::workspace_ops_remove_project(
        call.device, path, arg_optional_text(call.args, "workspace")));
  }
  if (action == "add_project" || action == "git_project") {
    MIRVANE_TRY(path, arg_required_text(call.args, "path"));
    codec::Value p = codec::Value::object();
    p.set("path", std::move(path));
    if (action == "git_project") return pretty_output(rpc(call.device, "git.project", p));
    if (auto ws = arg_optional_text(call.args, "workspace")) p.set("workspace", *ws);
    return pretty_output(rpc(call.device, "workspaces.add_project", p));
  }
  return base::make_error("unknown workspace action `{}`", action);
}

}  // namespace mirvane::mcp
