// What a hub link may do with the machine's tools. The level is the
// `access` text of the link's entry in the daemon configuration's `hubs`
// ("full", "edit", "ask", "read_only", compared exactly); a link without an
// entry counts as "ask". Local callers (no origin) are never restricted.
#pragma once

#include "base/codec/value.h"
#include "zorbel/config.h"
#include "zorbel/calls/request_origin.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

struct AccessVerdict {
  enum class Kind { Allowed, NeedsApproval, Refused };
  Kind kind = Kind::Allowed;
  // NeedsApproval: the prompt's title; Refused: the message.
  std::string text;
  // Set when a hub's `exec` start runs at once because it is read-only: the
  // arguments to run it with instead of the given ones (see
  // harden_read_only_exec).
  std::optional<mirvane::base::codec::Value> arguments;

  static AccessVerdict allowed() { return {}; }
  static AccessVerdict needs_approval(std::string title) {
    return {Kind::NeedsApproval, std::move(title), std::nullopt};
  }
  static AccessVerdict refused(std::string message) {
    return {Kind::Refused, std::move(message), std::nullopt};
  }
};

// The decision for one built-in tool call (`read`, `write`, `edit`, `exec`)
// from `origin`; the level comes from link_access_level. `approvals`: the
// caller can put an approval prompt before the person. A hub's read-only
// `exec` start that would reach a place hubs may not read counts as not
// read-only.
AccessVerdict tool_needs_approval(const Config& config, const RequestOrigin& origin,
                                  std::string_view tool,
                                  const mirvane::base::codec::Value& arguments, bool approvals);

// Tools registered by the host: allowed on "full", allowed with the
// person's approval on "ask" or "edit" when the caller can ask, else denied
// with "{label} needs a `full` link, or `ask` / `edit` with approvals: true
// (this link is `{level}`; zorbel connect … --access)".
struct HostToolDecision {
  enum class Kind { Allowed, AllowedWithApproval, Denied };
  Kind kind = Kind::Allowed;
  std::string message;
};
HostToolDecision host_tool_access(const Config& config, const RequestOrigin& origin,
                                  bool approvals,
                                  std::string_view label);

}  // namespace zorbel
