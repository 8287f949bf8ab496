// Connector tools: one `connectors.*` request each.
#include "device_cli/connector_ops.h"
#include "mcp/arms.h"
#include "mcp/tool_args.h"
#include "mcp/tool_text.h"

namespace mirvane::mcp {

namespace codec = base::codec;

namespace {

base::Result<ToolOutput> call_connector_tool(const ArmCall& call, bool write) {
  MIRVANE_TRY(name, arg_required_text(call.args, "name"));
  const auto* a = arg(call.args, "arguments");
  auto reply = core::connector_ops_call(call.device, name, a ? *a : codec::Value::object(),
                                        arg_string(call.args, "connection_id"), write);
  if (!reply.ok()) return std::move(reply).error();
  return ToolOutput{connector_result_text(reply.value()), {}};
}

}  // namespace

base::Result<ToolOutput> arm_list_connectors(const ArmCall& call) {
  return pretty_output(core::connector_ops_list(call.device));
}

base::Result<ToolOutput> arm_connect_connector(const ArmCall& call) {
  MIRVANE_TRY(connector, arg_required_text(call.args, "connector"));
  return pretty_output(
      core::connector_ops_connect(call.device, connector, arg_string(call.args, "connection_id")));
}

base::Result<ToolOutput> arm_wait_for_connector(const ArmCall& call) {
  MIRVANE_TRY(session, arg_required_text(call.args, "session_id"));
  // No time limit of ours: the service waits its own default.
  return pretty_output(core::connector_ops_wait(call.device, session,
                                                arg_string(call.args, "connector"), std::nullopt));
}

base::Result<ToolOutput> arm_search_connector_tools(const ArmCall& call) {
  return pretty_output(core::connector_ops_search_tools(
      call.device, arg_string(call.args, "query"), arg_string(call.args, "connector"),
      arg_count(call.args, "limit"), arg_count(call.args, "offset")));
}

base::Result<ToolOutput> arm_describe_connector_tool(const ArmCall& call) {
  MIRVANE_TRY(name, arg_required_text(call.args, "name"));
  return pretty_output(
      core::connector_ops_describe_tool(call.device, name, arg_string(call.args, "connection_id")));
}

base::Result<ToolOutput> arm_call_connector_read_tool(const ArmCall& call) {
  return call_connector_tool(call, false);
}
base::Result<ToolOutput> arm_call_connector_write_tool(const ArmCall& call) {
  return call_connector_tool(call, true);
}

}  // namespace mirvane::mcp
