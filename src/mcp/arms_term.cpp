// `mirvane_term`: one action on a persistent terminal of a device.
#include "device_cli/term_ops.h"
#include "mcp/arms.h"
#include "mcp/tool_args.h"

namespace mirvane::mcp {

namespace codec = base::codec;

namespace {

// The tool advertises `id`, `tail` and `newline`; the terminal operation
// reads `pane`, `lines` and `no_enter`. The advertised names are taken
// where the operation's own are not given, and a read without a count gets
// the advertised default of 120 lines.
codec::Value operation_args(const codec::Value& args) {
  codec::Value a = args.is_object() ? args : codec::Value::object();
  if (!a.find("pane"))
    if (auto id = arg_string(args, "id")) a.set("pane", *id);
  if (!a.find("lines")) a.set("lines", arg_count(args, "tail").value_or(120));
  if (!a.find("no_enter"))
    if (const auto* nl = arg(args, "newline"); nl && nl->is_bool()) a.set("no_enter", !nl->as_bool());
  return a;
}

}  // namespace

base::Result<ToolOutput> arm_term(const ArmCall& call) {
  MIRVANE_TRY(action, arg_required_text(call.args, "action"));
  return pretty_output(core::term_ops_run(call.device, action, operation_args(call.args)));
}

}  // namespace mirvane::mcp
