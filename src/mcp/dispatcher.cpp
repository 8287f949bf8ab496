#include "mcp/dispatcher.h"

#include "mcp/arms.h"
#include "mcp/catalogue.h"
#include "mcp/tool_args.h"

namespace mirvane::mcp {

base::Result<ToolOutput> call_tool(std::string_view name, const base::codec::Value& args,
                                   const CallContext& c, const Services& services,
                                   const CancelToken& cancel) {
  // The target device: a non-empty string, used as it is. A tasks-only
  // server without a domain list always acts on this machine.
  Device device;
  if (!(c.tasks_only && !c.domains)) device = arg_optional_text(args, "device");
  if (!tool_served(c, name, services.connectors_enabled))
    return base::make_error("unknown tool {}", name);
  Arm arm = find_arm(name);
  if (!arm) return base::make_error("unknown tool {}", name);
  ArmCall call{args, c, device, services, cancel, arg_flag(args, "wait", true)};
  return arm(call);
}

}  // namespace mirvane::mcp
