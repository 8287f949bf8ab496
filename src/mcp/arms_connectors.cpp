// Connector tools: one `connectors.*` request each.
#include "mcp/arms.h"
#include "mcp/tool_args.h"
#include "mcp/tool_text.h"

namespace mirvane::mcp {

namespace codec = base::codec;

namespace {

void set_text_if(codec::Value& p, std::string_view key, const std::optional<std::string>& v) {
  if (v && !v->empty()) p.set(std::string(key), *v);
}

base::Result<ToolOutput> call_tool_of_connector(const ArmCall& call, bool write) {
  MIRVANE_TRY(name, arg_required_text(call.args, "name"));
  codec::Value p = codec::Value::object();
  p.set("name", std::move(name));
  const auto* a = arg(call.args, "arguments");
  p.set("arguments", a ? *a : codec::Value::object());
  set_text_if(p, "connection_id", arg_string(call.args, "connection_id"));
  auto reply = call.services.rpc(call.device, write ? "connectors.call_write" : "connectors.call_read", p);
  if (!reply.ok()) return std::move(reply).error();
  return ToolOutput{connector_result_text(reply.value()), {}};
}

}  // namespace

base::Result<ToolOutput> arm_list_connectors(const ArmCall& call) {
  return pretty_output(call.services.rpc(call.device, "connectors.list", codec::Value::object()));
}

base::Result<ToolOutput> arm_connect_connector(const ArmCall& call) {
  MIRVANE_TRY(connector, arg_required_text(call.args, "connector"));
  codec::Value p = codec::Value::object();
  p.set("connector", std::move(connector));
  set_text_if(p, "connection_id", arg_string(call.args, "connection_id"));
  return pretty_output(call.services.rpc(call.device, "connectors.connect", p));
}

base::Result<ToolOutput> arm_wait_for_connector(const ArmCall& call) {
  MIRVANE_TRY(session, arg_required_text(call.args, "session_id"));
  codec::Value p = codec::Value::object();
  p.set("session_id", std::move(session));
  set_text_if(p, "connector", arg_string(call.args, "connector"));
  return pretty_output(call.services.rpc(call.device, "connectors.wait", p));
}

base::Result<ToolOutput> arm_search_connector_tools(const ArmCall& call) {
  codec::Value p = codec::Value::object();
  set_text_if(p, "query", arg_string(call.args, "query"));
  set_text_if(p, "connector", arg_string(call.args, "connector"));
  if (auto n = arg_count(call.args, "limit")) p.set("limit", *n);
  if (auto n = arg_count(call.args, "offset")) p.set("offset", *n);
  return pretty_output(call.services.rpc(call.device, "connectors.search_tools", p));
}

base::Result<ToolOutput> arm_describe_connector_tool(const ArmCall& call) {
  MIRVANE_TRY(name, arg_required_text(call.args, "name"));
  codec::Value p = codec::Value::object();
  p.set("name", std::move(name));
  set_text_if(p, "connection_id", arg_string(call.args, "connection_id"));
  return pretty_output(call.services.rpc(call.device, "connectors.describe_tool", p));
}

base::Result<ToolOutput> arm_call_connector_read_tool(const ArmCall& call) {
  return call_tool_of_connector(call, false);
}
base::Result<ToolOutput> arm_call_connector_write_tool(const ArmCall& call) {
  return call_tool_of_connector(call, true);
}

}  // namespace mirvane::mcp
