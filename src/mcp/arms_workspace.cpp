// `mirvane_workspace`: workspaces and their project folders on a device.
#include "mcp/arms.h"
#include "mcp/tool_args.h"

namespace mirvane::mcp {

namespace codec = base::codec;

base::Result<ToolOutput> arm_workspace(const ArmCall& call) {
  MIRVANE_TRY(action, arg_required_text(call.args, "action"));
  const auto& rpc = call.services.rpc;
  if (action == "list") return pretty_output(rpc(call.device, "workspaces.list", codec::Value::object()));
  if (action == "delete") {
    MIRVANE_TRY(id, arg_required_text(call.args, "id"));
    codec::Value p = codec::Value::object();
    p.set("id", std::move(id));
    return pretty_output(rpc(call.device, "workspaces.delete", p));
  }
  if (action == "add_project" || action == "git_project") {
    MIRVANE_TRY(path, arg_required_text(call.args, "path"));
    codec::Value p = codec::Value::object();
    p.set("path", std::move(path));
    if (action == "git_project") return pretty_output(rpc(call.device, "git.project", p));
    if (auto ws = arg_optional_text(call.args, "workspace")) p.set("workspace", *ws);
    return pretty_output(rpc(call.device, "workspaces.add_project", p));
  }
  if (action == "create" || action == "rename" || action == "remove_project")
    return base::make_error("mirvane_workspace {} is not available in this build yet", action);
  return base::make_error("unknown workspace action `{}`", action);
}

}  // namespace mirvane::mcp
