// `tools/call`: finds the tool, applies its gate, reads the target device
// and runs the tool's arm.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "mcp/call_context.h"
#include "mcp/services.h"
#include "mcp/tool_output.h"

#include <string_view>

namespace mirvane::mcp {

// Everything one arm sees.
struct ArmCall {
  const base::codec::Value& args;
  const CallContext& context;
  const Device& device;
  const Services& services;
  const CancelToken& cancel;
  // `wait`: a boolean, else true.
  bool wait = true;
};

using Arm = base::Result<ToolOutput> (*)(const ArmCall&);

// A closed gate and an unknown name both give "unknown tool <name>".
base::Result<ToolOutput> call_tool(std::string_view name, const base::codec::Value& args,
                                   const CallContext& c, const Services& services,
                                   const CancelToken& cancel);

}  // namespace mirvane::mcp
