// The answer to `tools.list`: the built-in machine tools `read`, `write`,
// `edit` and `exec`, then the tools the host registered, shaped for the
// caller. Over a hub link a tool the link may not use is left out, and one
// that waits for the person's approval there says so in its description.
// Built afresh for every request.
#pragma once

#include "base/codec/value.h"
#include "zorbel/config.h"
#include "zorbel/calls/request_origin.h"
#include "zorbel/machine/provider_tools.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorbel {

// One built-in tool as the catalogue describes it. Each property schema is
// a JSON object whose keys are in their listed order.
struct BuiltinTool {
  std::string_view name;
  std::string_view description;
  std::vector<std::pair<std::string_view, mirvane::base::codec::Value>> properties;
  std::vector<std::string_view> required;
};

// The four built-in tools in catalogue order.
const std::vector<BuiltinTool>& builtin_tools();

// The notes appended to a description on a link where the tool waits for
// approval.
inline constexpr std::string_view kApprovalNote =
    " On this link it waits for the person to approve it, and the result says so (status "
    "approval_required).";
inline constexpr std::string_view kExecApprovalNote =
    " On this link, read-only commands (ls, cat, find, grep, du, git status/log/diff \u2026) run at "
    "once; any other command waits for the person to approve it, and the result says so (status "
    "approval_required).";
inline constexpr std::string_view kProviderApprovalNote =
    " On this link, its first use in a session waits for the person to approve it, and the "
    "result says so (status approval_required).";

// The catalogue for a caller: `config` the daemon configuration with its
// hub entries, `origin` the caller (a hub link, or a local connection),
// `params` the `tools.list` params, of which only `approvals` (the JSON
// value true) is read. Never fails.
mirvane::base::codec::Value machine_tools_catalog(const Config& config,
                                                  const RequestOrigin& origin,
                                                  const mirvane::base::codec::Value& params);

// The note of a built-in tool on this link: "" (no note), one of the
// approval notes, or none when the tool is left out.
std::optional<std::string_view> builtin_tool_link_note(const Config& config,
                                                       const RequestOrigin& origin,
                                                       std::string_view name, bool approvals);

// The entry of a built-in tool, or none when it is left out.
std::optional<mirvane::base::codec::Value> builtin_tool_entry(const Config& config,
                                                              const RequestOrigin& origin,
                                                              bool approvals, const BuiltinTool& tool);

// The entry of a provider tool, or none when it is left out.
std::optional<mirvane::base::codec::Value> provider_tool_entry(const Config& config,
                                                               const RequestOrigin& origin,
                                                               bool approvals, const ProviderTool& tool);

}  // namespace zorbel
