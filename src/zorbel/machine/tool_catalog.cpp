#include "zorbel/machine/tool_catalog.h"

#include "zorbel/base_names.h"
#include "zorbel/machine/link_access.h"

#include <initializer_list>

namespace zorbel {

namespace {

codec::Value obj(std::initializer_list<std::pair<std::string_view, codec::Value>> members) {
  codec::Value v = codec::Value::object();
  for (const auto& [k, val] : members) v.set(std::string(k), val);
  return v;
}

codec::Value strings(std::initializer_list<std::string_view> items) {
  codec::Value v = codec::Value::array();
  for (auto s : items) v.push_back(s);
  return v;
}

codec::Value str_type() { return obj({{"type", "string"}}); }

std::vector<BuiltinTool> make_builtin_tools() {
  std::vector<BuiltinTool> tools;
  tools.push_back(BuiltinTool{
      "read",
      "Read a local UTF-8 file. Paths are absolute or start with ~/. Results are limited to 64 KiB "
      "and include next_offset for continuation.",
      {{"path", str_type()},
       {"offset", obj({{"type", "integer"}, {"minimum", 1}, {"default", 1}})},
       {"limit", obj({{"type", "integer"}, {"minimum", 1}, {"maximum", 10000}, {"default", 2000}})}},
      {"path"}});
  tools.push_back(BuiltinTool{
      "write",
      "Create or overwrite a local file with UTF-8 text. Parent directories are created. Paths are "
      "absolute or start with ~/.",
      {{"path", str_type()}, {"content", str_type()}},
      {"path", "content"}});
  tools.push_back(BuiltinTool{
      "edit",
      "Replace exactly one occurrence of old_text with new_text in a local UTF-8 file. No write "
      "occurs if the match is missing or ambiguous. Include enough context for a unique match.",
      {{"path", str_type()},
       {"old_text", obj({{"type", "string"}, {"minLength", 1}})},
       {"new_text", str_type()}},
      {"path", "old_text", "new_text"}});
  tools.push_back(BuiltinTool{
      "exec",
      "Run a local command, or read/cancel a previous execution. Start with argv (no shell) or "
      "command (/bin/sh -c). Use a stable execution_id when retrying start to avoid duplicates. "
      "Read incrementally with returned byte cursors until status=completed and has_more=false. No "
      "coding agent is required; commands use installed programs.",
      {{"action", obj({{"type", "string"}, {"enum", strings({"start", "read", "cancel"})}, {"default", "start"}})},
       {"argv", obj({{"type", "array"}, {"items", str_type()}, {"minItems", 1}})},
       {"command", str_type()},
       {"cwd", str_type()},
       {"timeout_ms", obj({{"type", "integer"}, {"minimum", 1}, {"maximum", 1800000}})},
       {"env", obj({{"type", "object"}, {"additionalProperties", str_type()}})},
       {"stdin", str_type()},
       {"app_name", str_type()},
       {"execution_id", obj({{"type", "string"}, {"minLength", 1}, {"maxLength", 128}})},
       {"stdout_offset", obj({{"type", "integer"}, {"minimum", 0}})},
       {"stderr_offset", obj({{"type", "integer"}, {"minimum", 0}})},
       {"limit", obj({{"type", "integer"}, {"minimum", 4}, {"maximum", 65536}})},
       {"wait_ms", obj({{"type", "integer"}, {"minimum", 0}, {"maximum", 30000}, {"default", 1000}})}},
      {}});
  return tools;
}

codec::Value entry(std::string_view name, std::string description, codec::Value schema) {
  codec::Value e = codec::Value::object();
  e.set("name", name);
  e.set("description", std::move(description));
  e.set("input_schema", std::move(schema));
  return e;
}

}  // namespace

const std::vector<BuiltinTool>& builtin_tools() {
  static const std::vector<BuiltinTool>& tools = *new std::vector<BuiltinTool>(make_builtin_tools());
  return tools;
}

std::optional<std::string_view> builtin_tool_link_note(const Config& config,
                                                       const RequestOrigin& origin,
                                                       std::string_view name, bool approvals) {
  // A start of a command that is not read-only: what a caller of `exec`
  // must be able to do for the tool to be listed.
  codec::Value probe = codec::Value::object();
  if (name == "exec") probe.set("argv", strings({"false-probe"}));
  auto verdict = tool_needs_approval(config, origin, name, probe, approvals);
  switch (verdict.kind) {
    case AccessVerdict::Kind::Allowed: return std::string_view();
    case AccessVerdict::Kind::NeedsApproval: return name == "exec" ? kExecApprovalNote : kApprovalNote;
    case AccessVerdict::Kind::Refused: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<codec::Value> builtin_tool_entry(const Config& config,
                                               const RequestOrigin& origin, bool approvals,
                                               const BuiltinTool& tool) {
  auto note = builtin_tool_link_note(config, origin, tool.name, approvals);
  if (!note) return std::nullopt;
  codec::Value props = codec::Value::object();
  for (const auto& [k, schema] : tool.properties) props.set(std::string(k), schema);
  codec::Value required = codec::Value::array();
  for (auto r : tool.required) required.push_back(r);
  codec::Value schema = codec::Value::object();
  schema.set("type", "object");
  schema.set("properties", std::move(props));
  schema.set("required", std::move(required));
  schema.set("additionalProperties", false);
  return entry(tool.name, std::string(tool.description) + std::string(*note), std::move(schema));
}

std::optional<codec::Value> provider_tool_entry(const Config& config,
                                                const RequestOrigin& origin, bool approvals,
                                                const ProviderTool& tool) {
  auto decision = host_tool_access(config, origin, approvals, "`" + tool.name + "`");
  std::string_view note;
  switch (decision.kind) {
    case HostToolDecision::Kind::Allowed: break;
    case HostToolDecision::Kind::AllowedWithApproval: note = kProviderApprovalNote; break;
    case HostToolDecision::Kind::Denied: return std::nullopt;
  }
  return entry(tool.name, tool.description + std::string(note), tool.input_schema);
}

codec::Value machine_tools_catalog(const Config& config,
                                   const RequestOrigin& origin, const codec::Value& params) {
  const codec::Value* flag = params.is_object() ? params.find("approvals") : nullptr;
  bool approvals = flag && flag->is_bool() && flag->as_bool();
  codec::Value list = codec::Value::array();
  for (const auto& tool : builtin_tools())
    if (auto e = builtin_tool_entry(config, origin, approvals, tool)) list.push_back(std::move(*e));
  for (const auto& provider : providers_snapshot())
    for (const auto& tool : provider->tools())
      if (auto e = provider_tool_entry(config, origin, approvals, tool)) list.push_back(std::move(*e));
  return list;
}

}  // namespace zorbel
